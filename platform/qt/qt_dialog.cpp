#include "platform/qt/qt_dialog.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusMessage>
#include <QFontMetrics>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QMessageBox>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QSpacerItem>
#include <algorithm>
#include <vector>

#include "platform/qt/dialog_units.h"
#include "platform/qt/mnemonic_text.h"

namespace kma::qt {
namespace {

// The length is passed along because a string_view need not end in a zero.
QString FromUtf8(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

std::string ToUtf8(const QString& text) {
  return text.toUtf8().toStdString();
}

// Red is in bits 16 to 23, green in 8 to 15, blue in 0 to 7: 0xFF8000 gives 255, 128, 0. Higher
// bits are ignored.
QColor ColourOf(kit::Colour colour) {
  return QColor((colour >> 16) & 0xFF, (colour >> 8) & 0xFF, colour & 0xFF);
}

// The system's own items of the window menu: what a Windows dialog with these styles has.
constexpr char kMinimizeText[] = "最小化(&N)";
constexpr char kCloseText[] = "关闭(&C)";

// Where a control keeps the text it was given, as given (with its '&' marks).
constexpr char kTextProperty[] = "kitText";

// A group box as Windows draws one: a thin line whose top edge runs through the middle of the
// caption, the caption on the background brush so that the line stops short of it, and
// nothing painted inside (the toolkit's own style fills it with a grey of its own).
void StyleGroupBox(QGroupBox& group, const QColor& background, bool centred) {
  // The colours and font sizes are written into the sheet as text, so a later palette change does
  // not reach them; ApplyColours calls this again with the new background. The top margin of half
  // a text height is what puts the line through the middle of the caption.
  const QString line = group.palette().color(QPalette::Mid).name();
  group.setStyleSheet(QString("QGroupBox { border: 1px solid %1; border-radius: 2px;"
                              " margin-top: %2px; background: transparent; }"
                              " QGroupBox::title { subcontrol-origin: margin;"
                              " subcontrol-position: top %3; left: %4px; padding: 0 2px;"
                              " background-color: %5; }")
                          .arg(line)
                          .arg(group.fontMetrics().height() / 2)
                          .arg(centred ? "center" : "left")
                          .arg(centred ? 0 : group.fontMetrics().averageCharWidth())
                          .arg(background.name()));
}

// Where a static text keeps whether '&' is shown as it is.
constexpr char kNoPrefixProperty[] = "kitNoPrefix";

// Shows `text` on a control's widget as its kind shows text. Window thread.
void ShowWidgetText(QWidget& widget, const std::string& text) {
  // The text is kept as given for every kind of widget, because a label shows it without its
  // marks: "A&&B" is shown as "A&B" but read back as "A&&B".
  const QString given = FromUtf8(text);
  widget.setProperty(kTextProperty, given);
  if (auto* label = qobject_cast<KitLabel*>(&widget)) {
    label->setText(FromUtf8(StaticTextShown(text, widget.property(kNoPrefixProperty).toBool())));
    emit label->textSet(label->text());
  } else if (auto* button = qobject_cast<QPushButton*>(&widget)) {
    button->setText(given);
  } else if (auto* group = qobject_cast<QGroupBox*>(&widget)) {
    group->setTitle(given);
  }
}

std::string WidgetText(const QWidget& widget) {
  return ToUtf8(widget.property(kTextProperty).toString());
}

// A static text painted in colours of its own, background and all. Window thread.
void PaintLabelColours(QWidget& widget, kit::Colour text, kit::Colour background) {
  // Only labels take colours this way; other widgets are left as they are.
  auto* label = qobject_cast<QLabel*>(&widget);
  if (!label) return;
  // A text on a colour of its own sits in the middle of its band, clear of its left edge.
  label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  // Half an average character plus one pixel: a width of 7 gives an indent of 4.
  label->setIndent(label->fontMetrics().averageCharWidth() / 2 + 1);
  QPalette palette = widget.palette();
  palette.setColor(QPalette::WindowText, ColourOf(text));
  palette.setColor(QPalette::Window, ColourOf(background));
  widget.setPalette(palette);
  // Without this a child label would not paint its Window colour, and the parent would show
  // through.
  widget.setAutoFillBackground(true);
}

void SetBarPosition(QWidget& widget, int position) {
  if (auto* bar = qobject_cast<QProgressBar*>(&widget)) {
    // QProgressBar ignores a value outside its range, so an unclamped position would leave the bar
    // where it was instead of moving it to the end.
    bar->setValue(std::clamp(position, bar->minimum(), bar->maximum()));
  }
}

int BarPosition(const QWidget& widget) {
  const auto* bar = qobject_cast<const QProgressBar*>(&widget);
  return bar ? bar->value() : 0;
}

// Declared ahead because the calls go round: MakeWidget may create a TileGridWidget, which fills
// its tiles through PlaceControl, which calls MakeWidget.
QWidget* MakeWidget(const kit::ControlTemplate& control, QWidget* parent, DialogHost& host,
                    DialogBaseUnits base);

// Places a control made from its template in `parent` at its place in dialog units.
QWidget* PlaceControl(const kit::ControlTemplate& control, QWidget* parent, DialogHost& host,
                      DialogBaseUnits base) {
  QWidget* widget = MakeWidget(control, parent, host, base);
  // Controls without a number of their own share the name "control-1", and copies in different
  // tiles share the name of their id, so a search by name has to start from the right tile.
  widget->setObjectName(QString("control%1").arg(control.id));
  // Both properties must be in place before ShowWidgetText or WidgetText is used on the widget:
  // the first holds the marked text, the second decides how '&' is shown.
  widget->setProperty(kTextProperty, FromUtf8(control.text));
  widget->setProperty(kNoPrefixProperty, (control.style & kit::kNoPrefix) != 0);
  const PixelRect at = DialogUnitsToPixels(control.x, control.y, control.cx, control.cy, base);
  if (control.kind == kit::ControlKind::Icon) {
    // An icon control takes the size of its icon.
    const int size = host.SystemIconSize();
    widget->setGeometry(at.x, at.y, size, size);
  } else {
    widget->setGeometry(at.x, at.y, at.width, at.height);
  }
  // FocusFirstTabStop later recognises tab stops by this policy.
  widget->setFocusPolicy((control.style & kit::kTabStop) ? Qt::StrongFocus : Qt::NoFocus);
  if (control.style & kit::kDisabled) widget->setEnabled(false);
  // Each lies beneath those before it.
  widget->lower();
  return widget;
}

// A scrolling grid of tiles: each tile a framed panel holding its own copy of the tile
// template's controls, as many across as the grid's width takes. Window thread.
class TileGridWidget final : public QScrollArea {
 public:
  // The content widget starts without a parent and passes to the scroll area in setWidget. It is
  // not resizable by the area because Relayout works out its size, from which the scroll bar
  // follows.
  TileGridWidget(const kit::TileTemplate& tile, QWidget* parent, DialogHost& host,
                 DialogBaseUnits base)
      : QScrollArea(parent), tile_(tile), host_(host), base_(base), content_(new QWidget) {
    setWidget(content_);
    setWidgetResizable(false);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setFrameShape(QFrame::StyledPanel);
  }

  void SetCount(int count) {
    count = std::max(count, 0);
    while (static_cast<int>(tiles_.size()) > count) {
      delete tiles_.back().frame;
      tiles_.pop_back();
    }
    while (static_cast<int>(tiles_.size()) < count) {
      Tile tile;
      tile.frame = new QFrame(content_);
      tile.frame->setObjectName(QString("tile%1").arg(tiles_.size()));
      tile.frame->setFrameShape(QFrame::StyledPanel);
      // Each tile takes the focus in turn (Tab), so that the keyboard alone reaches every
      // player and a screen reader says its accessible name.
      tile.frame->setFocusPolicy(Qt::TabFocus);
      for (const kit::ControlTemplate& control : tile_.controls) {
        QWidget* widget = PlaceControl(control, tile.frame, host_, base_);
        if (control.id != -1) tile.controls.emplace_back(control.id, widget);
        tile.places.push_back({widget, widget->geometry(), widget->font()});
      }
      tile.scale = 1.0;
      tile.frame->show();
      tiles_.push_back(std::move(tile));
    }
    Relayout();
  }
  int Count() const { return static_cast<int>(tiles_.size()); }

  // The tile's panel; null for a tile that does not exist.
  QWidget* Frame(int tile) const {
    return tile < 0 || tile >= Count() ? nullptr : tiles_[static_cast<std::size_t>(tile)].frame;
  }

  // Null for a tile out of range or an id the template does not have, which callers take as
  // nothing to do.
  QWidget* Control(int tile, int id) const {
    if (tile < 0 || tile >= Count()) return nullptr;
    for (const auto& [controlId, widget] : tiles_[static_cast<std::size_t>(tile)].controls) {
      if (controlId == id) return widget;
    }
    return nullptr;
  }

 protected:
  // A new width may change how many tiles fit across.
  void resizeEvent(QResizeEvent* event) override {
    QScrollArea::resizeEvent(event);
    Relayout();
  }

 private:
  // A control of a tile as the template places it, to be drawn smaller from.
  struct Place {
    QPointer<QWidget> widget;
    QRect geometry;
    QFont font;
  };
  struct Tile {
    QFrame* frame = nullptr;  // owned by the content widget
    std::vector<std::pair<int, QWidget*>> controls;
    std::vector<Place> places;
    double scale = 1.0;
  };

  // Many players: smaller tiles, down to this part of their size, before the grid scrolls.
  static constexpr double kScales[] = {1.0, 0.9, 0.8, 0.7, 0.6};

  static void Scale(Tile& tile, double scale) {
    if (tile.scale == scale) return;
    tile.scale = scale;
    for (const Place& place : tile.places) {
      if (!place.widget) continue;
      const QRect& at = place.geometry;
      place.widget->setGeometry(static_cast<int>(at.x() * scale), static_cast<int>(at.y() * scale),
                                static_cast<int>(at.width() * scale),
                                static_cast<int>(at.height() * scale));
      QFont font = place.font;
      font.setPointSizeF(place.font.pointSizeF() * scale);
      place.widget->setFont(font);
    }
  }

  void Relayout() {
    const PixelRect full = DialogUnitsToPixels(0, 0, tile_.cx, tile_.cy, base_);
    const PixelRect gap = DialogUnitsToPixels(0, 0, tile_.gap, tile_.gap, base_);
    // The width a vertical scroll bar takes is kept free, so that tiles do not move when it
    // comes.
    const int width =
        viewport()->width() -
        (verticalScrollBar()->isVisible() ? 0 : verticalScrollBar()->sizeHint().width());
    // The largest tiles with which every tile stands in the grid without scrolling.
    double scale = kScales[std::size(kScales) - 1];
    for (const double candidate : kScales) {
      const int w = static_cast<int>(full.width * candidate);
      const int h = static_cast<int>(full.height * candidate);
      const int fit = std::max(1, (width - gap.width) / (w + gap.width));
      const int rows = (Count() + fit - 1) / fit;
      if (gap.height + rows * (h + gap.height) <= viewport()->height()) {
        scale = candidate;
        break;
      }
    }
    PixelRect size = full;
    size.width = static_cast<int>(full.width * scale);
    size.height = static_cast<int>(full.height * scale);
    const int across = std::max(1, (width - gap.width) / (size.width + gap.width));
    int row = 0, column = 0;
    for (Tile& tile : tiles_) {
      Scale(tile, scale);
      tile.frame->setGeometry(gap.width + column * (size.width + gap.width),
                              gap.height + row * (size.height + gap.height), size.width,
                              size.height);
      if (++column == across) {
        column = 0;
        ++row;
      }
    }
    const int rows = row + (column > 0 ? 1 : 0);
    content_->resize(gap.width + across * (size.width + gap.width),
                     gap.height + rows * (size.height + gap.height));
  }

  // The template and the host are held by reference and used whenever tiles are added, so both
  // must outlive the grid.
  const kit::TileTemplate& tile_;
  DialogHost& host_;
  const DialogBaseUnits base_;
  QWidget* content_;  // owned by the scroll area
  std::vector<Tile> tiles_;
};

}  // namespace

// One control of a running dialog. Every call reaches the widget on the window thread through
// the dialog's gate; the widget pointer is only looked at there.
class QtControl final : public kit::Control {
 public:
  QtControl(std::shared_ptr<WindowThreadGate> gate, const kit::ControlTemplate& control,
            QWidget* widget)
      : gate_(std::move(gate)), id_(control.id), kind_(control.kind), widget_(widget) {}

  int Id() const override { return id_; }
  kit::ControlKind Kind() const override { return kind_; }
  // Answers by the gate, not the widget pointer, which may only be looked at on the window thread.
  bool WindowExists() const override { return gate_->IsOpen(); }

  void Enable(bool enabled) override {
    gate_->Call([&] {
      if (widget_) widget_->setEnabled(enabled);
    });
  }

  // Reads the control's own setting rather than isEnabled(), which is also false when only the
  // parent is disabled. The local is written through a reference, so this and the other getters
  // rely on Call returning after the work is done.
  bool IsEnabled() const override {
    bool enabled = false;
    gate_->Call([&] { enabled = widget_ && !widget_->testAttribute(Qt::WA_ForceDisabled); });
    return enabled;
  }

  void SetText(const std::string& text) override {
    gate_->Call([&] {
      if (widget_) ShowText(text);
    });
  }

  // Gives back the text with its '&' marks, and an empty string once the widget is gone.
  std::string Text() const override {
    std::string text;
    gate_->Call([&] {
      if (widget_) text = ToUtf8(widget_->property(kTextProperty).toString());
    });
    return text;
  }

  // Only a progress bar answers messages; for other kinds the result is 0.
  std::intptr_t Send(std::uint32_t message, std::uintptr_t first, std::intptr_t second) override {
    std::intptr_t result = 0;
    gate_->Call([&] {
      if (auto* bar = qobject_cast<QProgressBar*>(widget_.data())) {
        result = ProgressMessage(*bar, message, first, second);
      }
    });
    return result;
  }

  void SetColours(kit::Colour text, kit::Colour background) override {
    gate_->Call([&] {
      if (widget_) PaintLabelColours(*widget_, text, background);
    });
  }

  void SetTileCount(int count) override {
    gate_->Call([&] {
      if (TileGridWidget* grid = Grid()) grid->SetCount(count);
    });
  }
  int TileCount() const override {
    int count = 0;
    gate_->Call([&] {
      if (TileGridWidget* grid = Grid()) count = grid->Count();
    });
    return count;
  }
  void SetTileText(int tile, int id, const std::string& text) override {
    OnTileControl(tile, id, [&](QWidget& widget) { ShowWidgetText(widget, text); });
  }
  std::string TileText(int tile, int id) const override {
    std::string text;
    OnTileControl(tile, id, [&](QWidget& widget) { text = WidgetText(widget); });
    return text;
  }
  void SetTilePosition(int tile, int id, int position) override {
    OnTileControl(tile, id, [&](QWidget& widget) { SetBarPosition(widget, position); });
  }
  int TilePosition(int tile, int id) const override {
    int position = 0;
    OnTileControl(tile, id, [&](QWidget& widget) { position = BarPosition(widget); });
    return position;
  }
  void SetTileColours(int tile, int id, kit::Colour text, kit::Colour background) override {
    OnTileControl(tile, id, [&](QWidget& widget) { PaintLabelColours(widget, text, background); });
  }
  void SetTileAccessibleName(int tile, const std::string& name) override {
    gate_->Call([&] {
      if (TileGridWidget* grid = Grid()) {
        if (QWidget* frame = grid->Frame(tile)) frame->setAccessibleName(FromUtf8(name));
      }
    });
  }
  std::string TileAccessibleName(int tile) const override {
    std::string name;
    gate_->Call([&] {
      if (TileGridWidget* grid = Grid()) {
        if (QWidget* frame = grid->Frame(tile)) name = ToUtf8(frame->accessibleName());
      }
    });
    return name;
  }

  // Window thread.
  void ShowText(const std::string& text) { ShowWidgetText(*widget_, text); }

  // Skips the gate, so it is for the window thread only, and it is null after Qt has deleted the
  // widget.
  QWidget* Widget() const { return widget_; }

 private:
  // Window thread.
  TileGridWidget* Grid() const {
    return kind_ == kit::ControlKind::TileGrid ? static_cast<TileGridWidget*>(widget_.data())
                                               : nullptr;
  }
  template <typename Work>
  void OnTileControl(int tile, int id, Work work) const {
    // The lookup happens inside the gate call, so the tile cannot be removed by the window thread
    // between finding the widget and using it.
    gate_->Call([&] {
      if (TileGridWidget* grid = Grid()) {
        if (QWidget* widget = grid->Control(tile, id)) work(*widget);
      }
    });
  }

  // The progress bar's messages, as the Win32 control answers them.
  static std::intptr_t ProgressMessage(QProgressBar& bar, std::uint32_t message,
                                       std::uintptr_t first, std::intptr_t second) {
    switch (message) {
      case kit::kProgressSetRange: {
        // The old limits must be packed before setRange replaces them, as they are the message's
        // result.
        const std::intptr_t old = kit::PackRange(bar.minimum(), bar.maximum());
        // Read before the range changes, because QProgressBar resets itself when its value falls
        // outside the new range. Position 80 with a new range of 0 to 50 ends at 50.
        const int position = bar.value();
        // The low 16 bits are the lower limit and the next 16 the upper: 0x00640000 means 0 to
        // 100. An upper limit below the lower one is raised to it.
        const auto range = static_cast<std::uint32_t>(second);
        const int low = static_cast<int>(range & 0xFFFF);
        const int high = std::max(low, static_cast<int>(range >> 16));
        bar.setRange(low, high);
        bar.setValue(std::clamp(position, low, high));  // the position stays in the range
        return old;
      }
      case kit::kProgressSetPosition: {
        const int old = bar.value();
        // Goes through the signed type so that a negative position arrives as negative and is
        // clamped to the minimum. The result is the position before the change.
        const int position = static_cast<int>(static_cast<std::intptr_t>(first));
        bar.setValue(std::clamp(position, bar.minimum(), bar.maximum()));
        return old;
      }
      case kit::kProgressGetPosition:
        return bar.value();
      // A nonzero first argument asks for the lower limit, zero for the upper.
      case kit::kProgressGetRange:
        return first != 0 ? bar.minimum() : bar.maximum();
      default:
        return 0;
    }
  }

  // Shared, because a control handle may be kept longer than the window; it then finds the gate
  // closed.
  std::shared_ptr<WindowThreadGate> gate_;
  const int id_;
  const kit::ControlKind kind_;
  // Becomes null by itself when Qt deletes the widget, so work that runs late finds nothing to
  // touch.
  QPointer<QWidget> widget_;
};

namespace {

// A box sized for its text alone may be narrower than its title, which the window manager then
// cuts ("D… r"). The box is widened to the title's width with the title bar's font, plus room
// for the window manager's buttons. QMessageBox sets its own size when shown, so the width goes
// into its layout.
void KeepTitleWhole(QMessageBox& box) {
  constexpr int kTitleButtonsWidth = 120;  // close, maximise, minimise and their margins
  const QFont titleFont = QApplication::font("QMdiSubWindowTitleBar");
  const int width =
      QFontMetrics(titleFont).horizontalAdvance(box.windowTitle()) + kTitleButtonsWidth;
  if (auto* grid = qobject_cast<QGridLayout*>(box.layout())) {
    // The spacer takes a new row across all columns, so its width becomes a minimum for the whole
    // box: a title of 200 pixels asks for 320. It has no minimum height.
    grid->addItem(new QSpacerItem(width, 0, QSizePolicy::Minimum, QSizePolicy::Expanding),
                  grid->rowCount(), 0, 1, grid->columnCount());
  }
}

// The window as other threads reach it.
class QtWindowLink final : public kit::WindowLink {
 public:
  // The program's name is copied here, so that MessageBox does not have to ask the host later.
  QtWindowLink(std::shared_ptr<WindowThreadGate> gate, QDialog* widget, DialogHost& host)
      : gate_(std::move(gate)), widget_(widget), appName_(host.AppName()) {}

  bool WindowExists() const override { return gate_->IsOpen(); }
  void Post(std::function<void()> work) override { gate_->Post(std::move(work)); }

  // exec() runs a loop of its own inside the gate call, so the caller waits until the box is
  // closed while the window goes on handling events.
  void MessageBox(const std::string& text) override {
    gate_->Call([&] {
      if (!widget_) return;
      // On the heap: should the window go while the box is open, the box goes with it.
      auto* box = new QMessageBox(QMessageBox::NoIcon, FromUtf8(appName_), FromUtf8(text),
                                  QMessageBox::Ok, widget_);
      box->setAttribute(Qt::WA_DeleteOnClose);
      // CloseMessageBoxes finds open boxes by this name.
      box->setObjectName("messageBox");
      KeepTitleWhole(*box);
      box->exec();
    });
  }

  // Posted rather than called, so the caller does not wait. The widget pointer is copied into the
  // work, which therefore does not need this link to be alive when it runs. Each visible box ends
  // as if OK had been pressed, which lets the waiting MessageBox call return.
  void CloseMessageBoxes() override {
    gate_->Post([widget = widget_] {
      if (!widget) return;
      for (QMessageBox* box : widget->findChildren<QMessageBox*>("messageBox")) {
        if (box->isVisible()) box->done(QMessageBox::Ok);
      }
    });
  }

 private:
  std::shared_ptr<WindowThreadGate> gate_;
  QPointer<QDialog> widget_;  // window thread
  const std::string appName_;
};

// The paint of one paint event.
class QtPaintContext final : public kit::PaintContext {
 public:
  // Holds references to the painter and the widget, so it must not be kept beyond the paint event.
  QtPaintContext(QWidget& widget, QPainter& painter, DialogHost& host)
      : widget_(widget), painter_(painter), host_(host) {}

  kit::Rect ClientRect() const override { return {0, 0, widget_.width(), widget_.height()}; }
  void FillRect(const kit::Rect& rect, kit::Colour colour) override {
    painter_.fillRect(QRect(rect.left, rect.top, rect.Width(), rect.Height()), ColourOf(colour));
  }
  void DrawIcon(int x, int y, kit::Icon icon) override {
    const int size = host_.SystemIconSize();
    painter_.drawPixmap(x, y, host_.IconOf(icon).pixmap(size, size));
  }
  // The widgets paint themselves; the dialog has nothing of its own.
  void PaintDefault() override {}
  // A minimised window is not painted here: the window manager shows its icon.
  void EraseIconBackground() override {}

 private:
  QWidget& widget_;
  QPainter& painter_;
  DialogHost& host_;
};

// A tile grid without a tile template and a kind not listed fall through to an empty widget, so
// PlaceControl has something to place in each case and does not check for null.
QWidget* MakeWidget(const kit::ControlTemplate& control, QWidget* parent, DialogHost& host,
                    DialogBaseUnits base) {
  const QString text = FromUtf8(control.text);
  switch (control.kind) {
    case kit::ControlKind::PushButton:
    case kit::ControlKind::DefaultPushButton: {
      auto* button = new QPushButton(text, parent);
      button->setDefault(control.kind == kit::ControlKind::DefaultPushButton);
      return button;
    }
    case kit::ControlKind::StaticText: {
      const bool noPrefix = (control.style & kit::kNoPrefix) != 0;
      auto* label = new KitLabel(parent);
      // Plain text, so that a text with '<' in it is not taken for markup.
      label->setTextFormat(Qt::PlainText);
      label->setWordWrap(true);
      label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
      // The style is read directly because PlaceControl sets the no-prefix property only after
      // this function has returned.
      label->setText(FromUtf8(StaticTextShown(std::string(control.text), noPrefix)));
      return label;
    }
    case kit::ControlKind::GroupBox: {
      auto* group = new QGroupBox(text, parent);
      const bool centred = (control.style & kit::kCaptionCentred) != 0;
      // ApplyColours reads this alignment back to keep the caption centred when it styles the box
      // again.
      if (centred) group->setAlignment(Qt::AlignHCenter);
      StyleGroupBox(*group, parent->palette().color(QPalette::Window), centred);
      return group;
    }
    case kit::ControlKind::ProgressBar: {
      auto* bar = new QProgressBar(parent);
      bar->setTextVisible(false);
      bar->setRange(0, 100);
      bar->setValue(0);
      return bar;
    }
    case kit::ControlKind::Icon: {
      auto* label = new QLabel(parent);
      const int size = host.SystemIconSize();
      label->setPixmap(host.IconOf(kit::Icon{control.iconId}).pixmap(size, size));
      return label;
    }
    case kit::ControlKind::TileGrid:
      if (control.tile) return new TileGridWidget(*control.tile, parent, host, base);
      break;
  }
  return new QWidget(parent);
}

}  // namespace

KitDialogWidget::KitDialogWidget(QtDialogWindow& window, QWidget* parent)
    : QDialog(parent), window_(window) {}

// Neither accept nor reject calls its QDialog version, which would close the window. The handler
// decides, and the dialog ends only when it calls End. QDialog sends Escape and the close box to
// reject, so both arrive as OnCancel.
void KitDialogWidget::accept() {
  window_.Events().OnOK();
}
void KitDialogWidget::reject() {
  window_.Events().OnCancel();
}

void KitDialogWidget::paintEvent(QPaintEvent* /*event*/) {
  QPainter painter(this);
  QtPaintContext paint(*this, painter, window_.Host());
  window_.Events().OnPaint(paint);
}

void KitDialogWidget::resizeEvent(QResizeEvent* event) {
  QDialog::resizeEvent(event);
  window_.Stretch(event->size());
}

void KitDialogWidget::contextMenuEvent(QContextMenuEvent* event) {
  // A menu exists only when the template has the system-menu style; otherwise Qt handles the event
  // as usual.
  if (QtSystemMenu* menu = window_.Menu()) {
    menu->Popup(event->globalPos());
    event->accept();
  } else {
    QDialog::contextMenuEvent(event);
  }
}

// The menu is a child of the dialog's widget and is deleted with it. The event handler is held by
// reference and must outlive the menu.
QtSystemMenu::QtSystemMenu(QWidget* owner, kit::DialogBase& events)
    : menu_(new QMenu(owner)), events_(events) {
  menu_->setObjectName("systemMenu");
}

void QtSystemMenu::AppendSeparator() {
  menu_->addSeparator();
}

void QtSystemMenu::AppendItem(std::uint32_t command, const std::string& text) {
  QAction* action = menu_->addAction(FromUtf8(text));
  action->setData(QVariant::fromValue(command));
  // The connection ends with the menu, but it captures this object, which must therefore live as
  // long as the menu does. The window's destructor sees to that by deleting the widget before its
  // members go.
  QObject::connect(action, &QAction::triggered, menu_,
                   [this, command] { events_.OnSysCommand(command); });
}

void QtSystemMenu::Popup(const QPoint& where) {
  // Returns at once, unlike exec(); the choice arrives later through the action's signal.
  menu_->popup(where);
}

QtDialogWindow::QtDialogWindow(DialogHost& host, const kit::DialogTemplate& dialogTemplate,
                               kit::DialogBase& events, QWidget* parent)
    : host_(host),
      events_(events),
      gate_(WindowThreadGate::Open()),
      widget_(new KitDialogWidget(*this, parent)) {
  widget_->setObjectName(QString("dialog%1").arg(dialogTemplate.id));
  widget_->setWindowTitle(FromUtf8(dialogTemplate.caption));
  Qt::WindowFlags flags = Qt::Dialog | Qt::CustomizeWindowHint;
  if (dialogTemplate.style & kit::kCaption) flags |= Qt::WindowTitleHint;
  if (dialogTemplate.style & kit::kSystemMenu) {
    flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
  }
  if (dialogTemplate.style & kit::kMinimizeBox) flags |= Qt::WindowMinimizeButtonHint;
  if (dialogTemplate.style & kit::kResizable) flags |= Qt::WindowMaximizeButtonHint;
  widget_->setWindowFlags(flags);
  widget_->setFont(QFont(FromUtf8(dialogTemplate.fontFace), dialogTemplate.pointSize));

  if (dialogTemplate.style & kit::kSystemMenu) {
    menu_ = std::make_unique<QtSystemMenu>(widget_, events_);
    if (dialogTemplate.style & kit::kMinimizeBox)
      menu_->AppendItem(kit::kScMinimize, kMinimizeText);
    menu_->AppendItem(kit::kScClose, kCloseText);
    auto* shortcut = new QShortcut(QKeySequence(Qt::ALT | Qt::Key_Space), widget_);
    QObject::connect(shortcut, &QShortcut::activated, widget_,
                     [this] { menu_->Popup(widget_->mapToGlobal(QPoint(0, 0))); });
  }

  BuildControls(dialogTemplate);
  link_ = std::make_shared<QtWindowLink>(gate_, widget_, host_);
}

// The gate closes first, so that no work from other threads reaches widgets while they are being
// deleted. After a finished Run this is a second Close, which the gate has to accept. Deleting the
// dialog widget also deletes its controls and the menu.
QtDialogWindow::~QtDialogWindow() {
  gate_->Close();
  delete widget_;
}

void QtDialogWindow::BuildControls(const kit::DialogTemplate& dialogTemplate) {
  const QFontMetrics metrics(widget_->font());
  const DialogBaseUnits base{AverageCharWidth(metrics.horizontalAdvance(QStringLiteral(
                                 "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"))),
                             metrics.height()};
  const PixelRect client = DialogUnitsToPixels(0, 0, dialogTemplate.cx, dialogTemplate.cy, base);
  const bool resizable = dialogTemplate.style & kit::kResizable;
  if (resizable) {
    leastSize_ = QSize(client.width, client.height);
    widget_->setMinimumSize(leastSize_);
    widget_->resize(leastSize_);
    widget_->setSizeGripEnabled(true);
  } else {
    widget_->setFixedSize(client.width, client.height);
  }
  // A control that reaches this near the right edge takes the width the window grows by.
  constexpr int kRightEdgeDialogUnits = 12;

  for (const kit::ControlTemplate& control : dialogTemplate.controls) {
    QWidget* widget = PlaceControl(control, widget_, host_, base);
    if (resizable && control.x + control.cx >= dialogTemplate.cx - kRightEdgeDialogUnits) {
      stretching_.push_back(
          {widget, widget->geometry(), control.kind == kit::ControlKind::TileGrid});
    }

    auto item = std::make_shared<QtControl>(gate_, control, widget);
    controls_.push_back(item);
    if (control.id != -1) byId_.emplace(control.id, item);
    if (auto* button = qobject_cast<QPushButton*>(widget); button && control.id != -1) {
      const int id = control.id;
      QObject::connect(button, &QPushButton::clicked, widget_,
                       [this, id] { events_.OnCommand(id); });
    }
  }
}

bool QtDialogWindow::Notify(const std::string& title, const std::string& body) {
  // org.freedesktop.Notifications.Notify(app_name, replaces_id, app_icon, summary, body,
  // actions, hints, expire_timeout): a failure stays until the person closes it.
  constexpr int kUntilClosed = 0;
  QDBusInterface service(QStringLiteral("org.freedesktop.Notifications"),
                         QStringLiteral("/org/freedesktop/Notifications"),
                         QStringLiteral("org.freedesktop.Notifications"),
                         QDBusConnection::sessionBus());
  if (!service.isValid()) return false;
  QVariantMap hints;
  hints.insert(QStringLiteral("urgency"), QVariant::fromValue(static_cast<uchar>(2)));  // critical
  const QDBusMessage reply = service.call(QStringLiteral("Notify"), FromUtf8(host_.AppName()), 0u,
                                          QStringLiteral("dialog-error"), FromUtf8(title),
                                          FromUtf8(body), QStringList(), hints, kUntilClosed);
  return reply.type() == QDBusMessage::ReplyMessage;
}

void QtDialogWindow::Stretch(const QSize& size) {
  const int wider = std::max(0, size.width() - leastSize_.width());
  const int taller = std::max(0, size.height() - leastSize_.height());
  for (const Stretching& control : stretching_) {
    if (!control.widget) continue;
    QRect place = control.place;
    place.setWidth(place.width() + wider);
    if (control.tall) place.setHeight(place.height() + taller);
    control.widget->setGeometry(place);
  }
}

// The window is attached first because OnInitDialog may already use it. OnDestroy still finds the
// gate open and the window attached; only then are other threads shut out and the handler
// detached. The result is the value given to End.
int QtDialogWindow::Run() {
  events_.AttachWindow(this);
  const bool focus = events_.OnInitDialog();
  ApplyColours();
  // A handler that returns false has placed the focus itself, as with WM_INITDIALOG.
  if (focus) FocusFirstTabStop();
  int result = endResult_;
  // If End was called during OnInitDialog, the loop is not entered and the window is not shown by
  // exec(); the stored result is returned.
  if (!ended_) {
    running_ = true;
    result = widget_->exec();
    running_ = false;
  }
  events_.OnDestroy();
  gate_->Close();
  events_.AttachWindow(nullptr);
  return result;
}

// Asks the handler once per run for the colours of the dialog, its static texts and its group
// boxes. Without a brush the colours stay as they are.
void QtDialogWindow::ApplyColours() {
  kit::TextBackground background = kit::TextBackground::Opaque;
  if (const kit::Brush* brush =
          events_.OnCtlColor(kit::CtlColorKind::Dialog, nullptr, background)) {
    QPalette palette = widget_->palette();
    palette.setColor(QPalette::Window, ColourOf(brush->colour));
    widget_->setPalette(palette);
    widget_->setAutoFillBackground(true);
  }
  for (const std::shared_ptr<QtControl>& control : controls_) {
    if (control->Kind() != kit::ControlKind::StaticText &&
        control->Kind() != kit::ControlKind::GroupBox) {
      continue;
    }
    // Reset for each control, because the handler may have changed it for the one before.
    background = kit::TextBackground::Opaque;
    if (const kit::Brush* brush =
            events_.OnCtlColor(kit::CtlColorKind::Static, control.get(), background)) {
      QWidget* widget = control->Widget();
      QPalette palette = widget->palette();
      palette.setColor(QPalette::Window, ColourOf(brush->colour));
      widget->setPalette(palette);
      // Transparent text lets the parent's paint show through; opaque fills the control.
      widget->setAutoFillBackground(background == kit::TextBackground::Opaque);
      if (auto* group = qobject_cast<QGroupBox*>(widget)) {
        // The group's background stands in its style sheet, so the palette alone would leave the
        // caption on the old colour.
        StyleGroupBox(*group, ColourOf(brush->colour), group->alignment() & Qt::AlignHCenter);
      }
    }
  }
}

// Takes the first enabled tab stop in template order, and leaves the focus alone when there is
// none.
void QtDialogWindow::FocusFirstTabStop() {
  for (const std::shared_ptr<QtControl>& control : controls_) {
    QWidget* widget = control->Widget();
    if (widget->focusPolicy() != Qt::NoFocus && widget->isEnabled()) {
      widget->setFocus();
      return;
    }
  }
}

// Null for an unknown id, and for -1, which is not put in the map.
std::shared_ptr<kit::Control> QtDialogWindow::Item(int id) {
  const auto found = byId_.find(id);
  return found == byId_.end() ? nullptr : found->second;
}

// Inside the modal loop, done() ends exec() and passes the result on. Before it, the result is
// kept for Run to return. A call from OnDestroy changes nothing, as Run has taken its result by
// then.
void QtDialogWindow::End(int result) {
  if (running_) {
    widget_->done(result);
  } else {
    ended_ = true;
    endResult_ = result;
  }
}

void QtDialogWindow::SetIcon(kit::Icon icon, bool /*big*/) {
  // One icon holds every size; the window system picks the one it needs.
  widget_->setWindowIcon(host_.IconOf(icon));
}

// Commands are compared under the mask, so bits outside it make no difference. Unknown commands
// are ignored. Closing goes through KitDialogWidget::reject to OnCancel, so the window may stay
// open.
void QtDialogWindow::DefaultSysCommand(std::uint32_t command) {
  switch (command & kit::kSysCommandMask) {
    case kit::kScMinimize:
      widget_->showMinimized();
      break;
    case kit::kScRestore:
      widget_->showNormal();
      break;
    case kit::kScClose:
      widget_->close();  // as the close box: the dialog's Cancel decides
      break;
    default:
      break;
  }
}

bool QtDialogWindow::IsMinimized() const {
  return widget_->isMinimized();
}

// Only asks for a repaint: the paint event comes later from the event loop, and several requests
// may be merged into one.
void QtDialogWindow::Invalidate() {
  widget_->update();
}

}  // namespace kma::qt
