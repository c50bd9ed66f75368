#pragma once
// frmUpdateMe drawn with Qt Widgets from the control table; the logic behind it
// hears the clicks and the closing through FormEvents.

#include <array>

#include <QDialog>

#include "form_view.h"

class QCheckBox;
class QFrame;
class QGroupBox;
class QLabel;
class QPushButton;
class QStatusBar;

namespace tavo::qt {

class UpdateMeDialog final : public QDialog, public FormView {
    Q_OBJECT
public:
    explicit UpdateMeDialog(FormEvents& events);

    void SetText(ControlId id, const std::string& text) override;
    void SetToolTip(ControlId id, const std::string& text) override;
    void SetChecked(ControlId id, bool checked) override;
    void SetEnabled(ControlId id, bool enabled) override;
    void SetBold(ControlId id, bool bold) override;
    void SetFocus(ControlId id) override;
    void SetPanelText(int panel, const std::string& text) override;
    void ShowModeless() override;
    void Hide() override;
    void Close() override;
    void Unload() override;

    QLabel* lblTitle() const { return lblTitle_; }
    QPushButton* cmdOK() const { return cmdOK_; }
    QPushButton* Command1() const { return Command1_; }
    QGroupBox* Frame1() const { return Frame1_; }
    QCheckBox* Check1(int index) const { return Check1_.at(static_cast<std::size_t>(index)); }
    QFrame* Line1() const { return Line1_; }
    QLabel* lblreason() const { return lblreason_; }
    QStatusBar* StatusBar() const { return StatusBar_; }
    QLabel* Panel(int number) const { return panels_.at(static_cast<std::size_t>(number - 1)); }  // from 1

    QWidget* Widget(ControlId id) const;  // null for Form

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    FormEvents* events_;  // null once unloaded
    QLabel* lblTitle_ = nullptr;
    QPushButton* cmdOK_ = nullptr;
    QPushButton* Command1_ = nullptr;
    QGroupBox* Frame1_ = nullptr;
    std::array<QCheckBox*, 2> Check1_{};
    QFrame* Line1_ = nullptr;
    QLabel* lblreason_ = nullptr;
    QStatusBar* StatusBar_ = nullptr;
    std::array<QLabel*, 3> panels_{};
};

// Where the layout's twips land in Qt's device-independent pixels.
QRect TwipsToRect(const TwipsRect& r);

}  // namespace tavo::qt
