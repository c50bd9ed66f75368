#include "update_me_dialog.h"

#include <algorithm>
#include <vector>

#include <QCheckBox>
#include <QGroupBox>
#include <QGuiApplication>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QStatusBar>

namespace tavo::qt {
namespace {

QFont ToQFont(const FontSpec& f) {
    QFont font(QString::fromUtf8(f.face.data(), static_cast<qsizetype>(f.face.size())));
    font.setPointSizeF(f.points);
    font.setBold(f.bold);
    font.setItalic(f.italic);
    return font;
}

// The standard dialog font of this front-end.
const FontSpec kDialogFont{"Arial", 8.25, false, false};

QString Q(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }
QString Q(const std::string& s) { return QString::fromStdString(s); }
QColor ToQColor(const Rgb& c) { return QColor(c.red, c.green, c.blue); }

}  // namespace

QRect TwipsToRect(const TwipsRect& r) {
    return {TwipsToPixels(r.left), TwipsToPixels(r.top), TwipsToPixels(r.width), TwipsToPixels(r.height)};
}

UpdateMeDialog::UpdateMeDialog(FormEvents& events) : QDialog(nullptr), events_(&events) {
    const FormSpec& design = UpdateMeDesign();
    setObjectName(Q(design.name));
    setWindowTitle(Q(design.caption));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    QIcon icon;
    icon.addFile(QStringLiteral(":/tavo/tavo-32.png"), QSize(32, 32));
    icon.addFile(QStringLiteral(":/tavo/tavo-16.png"), QSize(16, 16));
    setWindowIcon(icon);
    setFont(ToQFont(kDialogFont));
    setFixedSize(TwipsToPixels(design.clientWidthTwips), TwipsToPixels(design.clientHeightTwips));

    for (const ControlSpec& c : design.controls) {
        QWidget* parent = c.container == ControlId::Form ? static_cast<QWidget*>(this) : Widget(c.container);
        QWidget* w = nullptr;
        switch (c.kind) {
            case ControlKind::Form: continue;
            case ControlKind::Label: {
                auto* label = new QLabel(Q(c.text), parent);
                label->setWordWrap(c.wordWrap);
                if (c.wordWrap) {
                    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
                    label->setTextFormat(Qt::PlainText);
                }
                if (c.id == ControlId::lblTitle) lblTitle_ = label;
                if (c.id == ControlId::lblreason) lblreason_ = label;
                w = label;
                break;
            }
            case ControlKind::CommandButton: {
                auto* button = new QPushButton(Q(c.text), parent);
                button->setDefault(c.isDefault);
                (c.id == ControlId::cmdOK ? cmdOK_ : Command1_) = button;
                w = button;
                break;
            }
            case ControlKind::Frame:
                Frame1_ = new QGroupBox(Q(c.text), parent);
                w = Frame1_;
                break;
            case ControlKind::CheckBox: {
                auto* box = new QCheckBox(Q(c.text), parent);
                box->setProperty("Index", c.index);
                if (!c.userCanToggle) {
                    box->setAttribute(Qt::WA_TransparentForMouseEvents);
                    box->setFocusPolicy(Qt::NoFocus);
                }
                Check1_.at(static_cast<std::size_t>(c.index)) = box;
                w = box;
                break;
            }
            case ControlKind::Line: {
                Line1_ = new QFrame(parent);
                Line1_->setFrameShape(QFrame::HLine);
                Line1_->setFrameShadow(QFrame::Plain);
                Line1_->setLineWidth(1);
                w = Line1_;
                break;
            }
            case ControlKind::StatusBar:
                StatusBar_ = new QStatusBar(parent);
                StatusBar_->setSizeGripEnabled(false);
                // The bar's own layout starts 2 px in; the same on the right keeps the date panel off the window's edge.
                StatusBar_->setContentsMargins(0, 0, 2, 0);
                w = StatusBar_;
                break;
        }
        w->setObjectName(Q(c.name));
        if (c.kind == ControlKind::Line) {
            // A horizontal line one pixel high, its ends where the design puts them.
            const int left = TwipsToPixels(c.rect.left);
            w->setGeometry(left, TwipsToPixels(c.rect.top), TwipsToPixels(c.rect.left + c.rect.width) - left, 1);
        } else {
            w->setGeometry(TwipsToRect(c.rect));
        }
        if (c.font) w->setFont(ToQFont(*c.font));
        if (c.foreColor || c.backColor) {
            QPalette palette = w->palette();
            if (c.foreColor) palette.setColor(QPalette::WindowText, ToQColor(*c.foreColor));
            if (c.backColor) {
                palette.setColor(QPalette::Window, ToQColor(*c.backColor));
                w->setAutoFillBackground(true);
            }
            w->setPalette(palette);
        }
        if (!c.toolTip.empty()) w->setToolTip(Q(c.toolTip));
    }

    for (const StatusPanelSpec& p : design.panels) {
        auto* panel = new QLabel(StatusBar_);
        panel->setObjectName(QStringLiteral("Panel%1").arg(p.number));
        panel->setFrameShape(QFrame::Panel);
        panel->setFrameShadow(QFrame::Sunken);
        panel->setIndent(2);  // the default inset leaves a long date no room in its 67 px
        if (p.spring) {
            panel->setMinimumWidth(TwipsToPixels(p.minWidthTwips));
            panel->setMaximumWidth(TwipsToPixels(p.widthTwips));
            StatusBar_->addWidget(panel, 1);
        } else {
            panel->setFixedWidth(TwipsToPixels(p.widthTwips));
            StatusBar_->addWidget(panel);
        }
        panels_.at(static_cast<std::size_t>(p.number - 1)) = panel;
    }

    // Focus moves between the controls that take it, in the design's tab order.
    std::vector<const ControlSpec*> stops;
    for (const ControlSpec& c : design.controls)
        if (c.tabStop) stops.push_back(&c);
    std::sort(stops.begin(), stops.end(), [](auto* a, auto* b) { return a->tabIndex < b->tabIndex; });
    for (std::size_t i = 1; i < stops.size(); ++i) setTabOrder(Widget(stops[i - 1]->id), Widget(stops[i]->id));

    connect(cmdOK_, &QPushButton::clicked, this, [this] {
        if (events_) events_->cmdOK_Click();
    });
    connect(Command1_, &QPushButton::clicked, this, [this] {
        if (events_) events_->Command1_Click();
    });
    // Closing the window by any means ends the program.
    connect(this, &QDialog::finished, this, [this] {
        if (events_) events_->Form_Unload();
    });
}

QWidget* UpdateMeDialog::Widget(ControlId id) const {
    switch (id) {
        case ControlId::Form: return nullptr;
        case ControlId::lblTitle: return lblTitle_;
        case ControlId::cmdOK: return cmdOK_;
        case ControlId::Command1: return Command1_;
        case ControlId::Frame1: return Frame1_;
        case ControlId::Check1_0: return Check1_[0];
        case ControlId::Check1_1: return Check1_[1];
        case ControlId::Line1: return Line1_;
        case ControlId::lblreason: return lblreason_;
        case ControlId::StatusBar: return StatusBar_;
    }
    return nullptr;
}

void UpdateMeDialog::SetText(ControlId id, const std::string& text) {
    const QString t = Q(text);
    QWidget* w = Widget(id);
    if (!w) setWindowTitle(t);
    else if (auto* label = qobject_cast<QLabel*>(w)) label->setText(t);
    else if (auto* button = qobject_cast<QAbstractButton*>(w)) button->setText(t);
    else if (auto* frame = qobject_cast<QGroupBox*>(w)) frame->setTitle(t);
}

void UpdateMeDialog::SetToolTip(ControlId id, const std::string& text) {
    if (QWidget* w = Widget(id)) w->setToolTip(Q(text));
}

void UpdateMeDialog::SetChecked(ControlId id, bool checked) {
    if (auto* box = qobject_cast<QCheckBox*>(Widget(id))) box->setChecked(checked);
}

void UpdateMeDialog::SetEnabled(ControlId id, bool enabled) {
    if (QWidget* w = Widget(id)) w->setEnabled(enabled);
    else setEnabled(enabled);
}

void UpdateMeDialog::SetBold(ControlId id, bool bold) {
    QWidget* w = Widget(id);
    if (!w) w = this;
    QFont font = w->font();
    font.setBold(bold);
    w->setFont(font);
}

void UpdateMeDialog::SetFocus(ControlId id) {
    if (QWidget* w = Widget(id)) w->setFocus();
}

void UpdateMeDialog::SetPanelText(int panel, const std::string& text) {
    // Cut to the panel's width with an ellipsis (a long date format), the whole text as its tip.
    QLabel* label = Panel(panel);
    const QString whole = Q(text);
    const int room = label->maximumWidth() - 2 * (label->frameWidth() + label->indent());
    const QString shown = label->fontMetrics().elidedText(whole, Qt::ElideRight, room);
    label->setText(shown);
    label->setToolTip(shown == whole ? QString() : whole);
}

void UpdateMeDialog::ShowModeless() {
    if (!isVisible()) {
        if (QScreen* screen = QGuiApplication::primaryScreen())
            move(screen->availableGeometry().center() - QPoint(width() / 2, height() / 2));
    }
    show();
}

void UpdateMeDialog::Hide() { hide(); }

void UpdateMeDialog::Close() { close(); }

void UpdateMeDialog::Unload() {
    events_ = nullptr;
    hide();
    deleteLater();  // the logic may be inside one of this window's events
}

void UpdateMeDialog::keyPressEvent(QKeyEvent* event) {
    // Escape presses the cancel button, whatever its caption says by then.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        for (const ControlSpec& c : UpdateMeDesign().controls) {
            if (!c.isCancel) continue;
            if (auto* button = qobject_cast<QPushButton*>(Widget(c.id))) button->click();
            return;
        }
    }
    QDialog::keyPressEvent(event);
}

}  // namespace tavo::qt
