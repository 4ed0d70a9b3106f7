#pragma once
// A dialog of the window kit as Qt widgets: the window built from its template, its controls,
// its window menu and its paint and colour hooks. Internal to the Qt back end.

#include <QDialog>
#include <QIcon>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <map>
#include <memory>
#include <string>

#include "platform/qt/window_thread_gate.h"
#include "platform/window_kit.h"

namespace kma::qt {

// What a dialog needs of the kit that runs it.
class DialogHost {
 public:
  virtual QIcon IconOf(kit::Icon icon) = 0;
  virtual int SystemIconSize() = 0;
  virtual const std::string& AppName() const = 0;

 protected:
  ~DialogHost() = default;
};

// A static text whose changes can be watched: it tells each text it is given.
class KitLabel : public QLabel {
  Q_OBJECT

 public:
  using QLabel::QLabel;

 signals:
  void textSet(const QString& text);
};

class QtDialogWindow;

class KitDialogWidget : public QDialog {
 public:
  KitDialogWidget(QtDialogWindow& window, QWidget* parent);

  // Enter on OK and Escape (also the close box) go to the dialog's handlers, which decide
  // whether it ends.
  void accept() override;
  void reject() override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  QtDialogWindow& window_;
};

// The window menu: the dialog's context menu, opened with the right button or Alt+Space.
class QtSystemMenu final : public kit::Menu {
 public:
  QtSystemMenu(QWidget* owner, kit::DialogBase& events);
  void AppendSeparator() override;
  void AppendItem(std::uint32_t command, const std::string& text) override;
  void Popup(const QPoint& where);
  QMenu* Widget() const { return menu_; }

 private:
  QMenu* menu_;  // owned by the dialog's widget
  kit::DialogBase& events_;
};

class QtControl;

class QtDialogWindow final : public kit::Dialog {
 public:
  QtDialogWindow(DialogHost& host, const kit::DialogTemplate& dialogTemplate,
                 kit::DialogBase& events, QWidget* parent);
  ~QtDialogWindow();
  QtDialogWindow(const QtDialogWindow&) = delete;
  QtDialogWindow& operator=(const QtDialogWindow&) = delete;

  // OnInitDialog, the modal run, OnDestroy; the result the dialog ended with.
  int Run();

  std::shared_ptr<kit::Control> Item(int id) override;
  std::shared_ptr<kit::WindowLink> Link() override { return link_; }
  void End(int result) override;
  void SetIcon(kit::Icon icon, bool big) override;
  kit::Menu* SystemMenu() override { return menu_.get(); }
  void DefaultSysCommand(std::uint32_t command) override;
  bool IsMinimized() const override;
  void Invalidate() override;
  bool Notify(const std::string& title, const std::string& body) override;

  QDialog* Widget() const { return widget_; }
  kit::DialogBase& Events() const { return events_; }
  DialogHost& Host() const { return host_; }
  QtSystemMenu* Menu() const { return menu_.get(); }
  // A resizable dialog's controls follow its new size.
  void Stretch(const QSize& size);

 private:
  void BuildControls(const kit::DialogTemplate& dialogTemplate);
  void ApplyColours();
  void FocusFirstTabStop();

  DialogHost& host_;
  kit::DialogBase& events_;
  std::shared_ptr<WindowThreadGate> gate_;
  KitDialogWidget* widget_;  // owned; deleted with this object
  std::unique_ptr<QtSystemMenu> menu_;
  std::vector<std::shared_ptr<QtControl>> controls_;  // template order
  std::map<int, std::shared_ptr<QtControl>> byId_;
  std::shared_ptr<kit::WindowLink> link_;
  bool running_ = false;
  bool ended_ = false;
  int endResult_ = 0;
  // A resizable dialog: its least size, and the controls that follow its size, each with its
  // place at that size.
  struct Stretching {
    QPointer<QWidget> widget;
    QRect place;
    bool tall = false;
  };
  QSize leastSize_;
  std::vector<Stretching> stretching_;
};

}  // namespace kma::qt
