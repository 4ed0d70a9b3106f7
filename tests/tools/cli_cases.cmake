# kmaflash run as users and scripts run it: one case a line, natively and under wine.
#
#   kma_cli(NAME ON STATUS PATTERN COMMAND...)
#
# NAME: the test is kmaflash_NAME. ON: `all`, or `linux` where the program or its output exists
# only there (the system's own disks, /dev/full, the window's program). STATUS: the exit status.
# PATTERN: a Perl pattern that standard output and error together must hold ("." also matches a
# line end). COMMAND: `kmaflash ...`, a script of this folder (`NAME.sh ...`), or
# `LOST_OUTPUT kmaflash ...` for a run whose standard output goes to a full disk. In arguments,
# @KMAFLASH@ is kmaflash as this build runs it, @IMAGES@ the image files of cli_images.sh,
# @GOLDEN@ the golden files beside this file, @WORK@ a folder of the case's own and @EMPTY@ an
# empty argument.

# The device and its parameters, in text and JSON.
kma_cli(info_json all 0 [=["91": 1021, "92": 924, "93": 940, "94": 980]=] kmaflash info --device sim:chip=0x73,bad=1000 --json)
kma_cli(info_two_chips all 0 [=[0xD3 \(two chips\).*unitCount 16.*capacityMB 2048]=] kmaflash info --device sim:chip=0xD3,chips=2)
kma_cli(info_unknown_chip all 1 [=[请确认是否为本公司的MP3！]=] kmaflash info --device sim:chip=0x12)
kma_cli(info_damaged_kernel all 1 [=[kernelblk chksum error !]=] kmaflash info --device sim:chip=0x73,kernel-checksum=bad)
# The requests of an identification, in order: the chip codes, the good-block searches for the
# kernel block, the kernel block's sectors and its area table, then the walk down the flash for
# the backup areas.
kma_cli(info_trace_0x73 all 0 [=[trace matches: 216 requests]=] info_trace.sh @KMAFLASH@ sim:chip=0x73 @GOLDEN@/info_trace_0x73.txt)
kma_cli(info_trace_0xF1_bad1 all 0 [=[trace matches: 50 requests]=] info_trace.sh @KMAFLASH@ sim:chip=0xF1,bad=1 @GOLDEN@/info_trace_0xF1_bad1.txt)
# Redirected output (the harness reads a pipe) carries the Chinese texts as UTF-8 bytes.
kma_cli(utf8_when_redirected all 1 [=[请确认是否为本公司的MP3！]=] kmaflash download --device sim:chip=0x12 --uit none.uit --hzk none.hzk)

# A device string that cannot name a device is a usage error.
kma_cli(info_bad_option all 2 [=[^kmaflash: --device: unknown sim option 'bogus']=] kmaflash info --device sim:chip=0x73,bogus=1)
kma_cli(info_empty_device all 2 [=[--device]=] kmaflash info --device @EMPTY@)
kma_cli(download_malformed_device all 2 [=[^kmaflash: --device: ]=] kmaflash download --device sim:chip=0x73,,bad=1)
kma_cli(download_empty_device all 2 [=[--device]=] kmaflash download --device @EMPTY@)
# Vendor commands go only to a removable disk, unless the person insists.
kma_cli(info_not_a_player_disk linux 1 [=[no disk the system lists is /dev/null.*--any-disk]=] kmaflash info --device /dev/null)
kma_cli(download_any_disk all 1 [=[cannot open /dev/kma-no-such-disk]=] kmaflash download --any-disk --device /dev/kma-no-such-disk --folder @IMAGES@/good)
# A drive letter in any case, with or without its colon, is looked up as a letter.
kma_cli(info_lower_case_letter all 1 [=[G:]=] kmaflash info --device g)

# kmaflash list runs on this machine's own disks: whatever they are, it prints one JSON object
# with the list of drives, or its table.
kma_cli(list_json linux 0 [=[^\{"drives": \[[^\n]*\]\}\n$]=] kmaflash list --json)
kma_cli(list_text linux 0 [=[^(DRIVE  DEVICE +TYPE +SIZE  PLAYER\n|no drives\n)]=] kmaflash list)

# What was asked for is the output: lost, the command fails.
kma_cli(info_lost_output linux 1 [=[kmaflash: standard output could not be written]=] LOST_OUTPUT kmaflash info --device sim:chip=0x73)
kma_cli(image_check_lost_output linux 1 [=[kmaflash: standard output could not be written]=] LOST_OUTPUT kmaflash image check @IMAGES@/good/KMA2700.uit)

# Image files.
kma_cli(image_check_KMA2700.uit all 0 [=[verdict +ok]=] kmaflash image check @IMAGES@/good/KMA2700.uit)
kma_cli(image_check_KMA2700.hzk all 0 [=[verdict +ok]=] kmaflash image check @IMAGES@/good/KMA2700.hzk)
# One byte of the body changed: the checksum no longer matches.
kma_cli(image_check_damaged all 1 [=[differs.*verdict +refused]=] kmaflash image check @IMAGES@/damaged.uit)
# A write that fails (a file may not grow: EFBIG, as on a full disk) is told.
kma_cli(image_pack_full_disk linux 1 [=[cannot write .*image_pack_full_disk.uit: File too large]=] file_limit.sh 0 kmaflash image pack --body /dev/null -o @WORK@/image_pack_full_disk.uit)
# An image file is an output: a device is refused, never written into or replaced.
kma_cli(image_pack_device linux 1 [=[/dev/full is a character device, not a plain file]=] kmaflash image pack --body /dev/null -o /dev/full)
kma_cli(image_pack_round_trip all 0 [=[body +2 sectors.*padded length +1536 bytes.*verdict +ok.*exit=0]=] image_pack_round_trip.sh @KMAFLASH@)

# kmaflash download: its runs and their ends.
kma_cli(download_whole_run all 0 [=["IMPM": \{"area": 2, "backupArea": 981\}, "UIT": \{"area": 122, "backupArea": 1021\}, "Font": \{"area": 58, "backupArea": 925\}\}.*"end": "done", "closedCleanly": true]=] kmaflash download --device sim:chip=0x73 --folder @IMAGES@/good --json)
kma_cli(download_wrong_key all 1 [=[message File Key error\n.*kmaflash: UIT copy from .*/wrongkey[/\\]KMA2700.uit: File Key error\. Nothing was written]=] kmaflash download --device sim:chip=0x73 --folder @IMAGES@/wrongkey --events)
kma_cli(download_refused_writes_nothing all 1 [=["images": \{\}.*"end": "refused"]=] kmaflash download --device sim:chip=0x73 --folder @IMAGES@/wrongkey --json)
kma_cli(download_font_checksum all 1 [=[message File CheckSum error\n.*Font copy from .*/badsum[/\\]KMA2700.hzk: File CheckSum error]=] kmaflash download --device sim:chip=0x73 --folder @IMAGES@/badsum --events)
kma_cli(download_no_font_file all 1 [=["end": "no-image-files"]=] kmaflash download --device sim:chip=0x73 --folder @IMAGES@/nofont --json)
kma_cli(download_no_image_files all 1 [=[^kmaflash: looked for the .uit and .hzk files in:\n  [^\n]*kma-cli-case[^\n]*\nUIT文件已损坏，请修复！\n]=] kmaflash download --device sim:chip=0x73 --folder @WORK@)
kma_cli(download_not_identified all 1 [=["deviceCode": "0x12".*"end": "not-identified"]=] kmaflash download --device sim:chip=0x12 --folder @IMAGES@/good --json)
kma_cli(download_flash_file_not_saved all 1 [=[flash file .*/missing/x.flash: cannot open it.*"end": "open-failed"]=] kmaflash download --device sim:chip=0x73,file=@WORK@/missing/x.flash --folder @IMAGES@/good --json)
kma_cli(download_trace_not_written linux 1 [=[the trace file could not be written whole]=] file_limit.sh 1 kmaflash download --device sim:chip=0x73 --folder @IMAGES@/good --trace @WORK@/trace.txt)
kma_cli(download_trace_device linux 1 [=[--trace: /dev/full is a character device.*"end": "open-failed"]=] kmaflash download --device sim:chip=0x73 --folder @IMAGES@/good --trace /dev/full --json)
# kmaflash download: usage errors.
kma_cli(download_folder_with_uit all 2 [=[excludes]=] kmaflash download --device sim:chip=0x73 --folder @IMAGES@/good --uit @IMAGES@/good/KMA2700.uit --hzk @IMAGES@/good/KMA2700.hzk)
kma_cli(download_uit_without_hzk all 2 [=[requires]=] kmaflash download --device sim:chip=0x73 --uit @IMAGES@/good/KMA2700.uit)
kma_cli(download_events_with_json all 2 [=[excludes]=] kmaflash download --device sim:chip=0x73 --folder @IMAGES@/good --events --json)
kma_cli(download_empty_file_names all 2 [=[empty]=] kmaflash download --device sim:chip=0x73 --uit @EMPTY@ --hzk @EMPTY@)
kma_cli(download_no_device all 2 [=[device]=] kmaflash download --folder @IMAGES@/good)
kma_cli(download_empty_history all 2 [=[history: empty]=] kmaflash download --device sim:chip=0x73 --folder @IMAGES@/good --history @EMPTY@)
# The grammar of --events, and a reader that goes away.
kma_cli(download_cases all 0 [=[failures=0]=] download_cases.sh @KMAFLASH@ @IMAGES@/good)

# Every output to a plain file of the user's or a new name; devices, FIFOs, folders and planted
# links refused.
kma_cli(output_cases linux 0 [=[failures=0]=] output_cases.sh @KMAFLASH@ @IMAGES@/good)
# Sequences of runs on one flash file, with the files between them changed.
kma_cli(verify_dump_cases all 0 [=[failures=0]=] verify_dump_cases.sh @KMAFLASH@ @IMAGES@/good)
# The check before the format, the ends of a run, stop requests against a slow simulated
# player, and the command line's conventions, the Downloader's own --version and --help among
# them where the window is built.
kma_cli(safe_run_cases linux 0 [=[failures=0]=] safe_run_cases.sh @KMAFLASH@ @IMAGES@/good @DOWNLOADER@)

# What a newcomer meets first: files in each other's slot, a history in a folder that is not
# there, files that cannot be opened, a mistyped option, what a run says it left behind.
kma_cli(newcomer_cases linux 0 [=[failures=0]=] newcomer_cases.sh @KMAFLASH@ @IMAGES@/good)
# The demo ends with plain lines: what was written, where the record is, what to try next.
kma_cli(demo_script linux 0 [=[done 3, failed 0, running 0\n\nWritten: the simulated player sim:chip=0x73,bad=5\+1000, twice [^\n]*\nRecorded: every run in [^\n]*test-history\.db\.\nNext: 'kmaflash verify --device DEV' checks a player against the files; 'kmaflash history' lists the runs\.\n$]=] env KMA_DEMO_TOOL=@KMAFLASH@ ${CMAKE_SOURCE_DIR}/scripts/demo.sh)
