# The player's USB identity, as build settings: the vendor and product ids that the Linux udev
# rule matches and that the Windows installer writes into Remove.ini (its first hardware-ID
# prefix, USB\VID_xxxx&PID_yyyy), so that both systems name the same device.
set(KMA_PLAYER_USB_VENDOR_ID "0a11" CACHE STRING "The player's USB vendor id (four hex digits)")
set(KMA_PLAYER_USB_PRODUCT_ID "2700" CACHE STRING "The player's USB product id (four hex digits)")
foreach(setting KMA_PLAYER_USB_VENDOR_ID KMA_PLAYER_USB_PRODUCT_ID)
  if(NOT ${setting} MATCHES "^[0-9A-Fa-f][0-9A-Fa-f][0-9A-Fa-f][0-9A-Fa-f]$")
    message(FATAL_ERROR "${setting}: '${${setting}}' is not four hexadecimal digits")
  endif()
endforeach()
# sysfs shows the ids in lower case, and udev compares them as text; Windows writes them in upper
# case.
string(TOLOWER "${KMA_PLAYER_USB_VENDOR_ID}" KMA_PLAYER_USB_VENDOR_ID_LOWER)
string(TOLOWER "${KMA_PLAYER_USB_PRODUCT_ID}" KMA_PLAYER_USB_PRODUCT_ID_LOWER)
string(TOUPPER "${KMA_PLAYER_USB_VENDOR_ID}" vendor_upper)
string(TOUPPER "${KMA_PLAYER_USB_PRODUCT_ID}" product_upper)
if(DEFINED CACHE{KMA_PLAYER_HARDWARE_ID_1} AND
   NOT "$CACHE{KMA_PLAYER_HARDWARE_ID_1}" STREQUAL "USB\\VID_${vendor_upper}&PID_${product_upper}")
  message(WARNING "KMA_PLAYER_HARDWARE_ID_1 is made from KMA_PLAYER_USB_VENDOR_ID and "
                  "KMA_PLAYER_USB_PRODUCT_ID; the value "
                  "'$CACHE{KMA_PLAYER_HARDWARE_ID_1}' is ignored")
endif()
set(KMA_PLAYER_HARDWARE_ID_1 "USB\\VID_${vendor_upper}&PID_${product_upper}")
unset(vendor_upper)
unset(product_upper)
