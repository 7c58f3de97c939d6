#pragma once

#include "core/theme/qv_icons.h"

#include <QWidget>

#include <functional>

class QVBoxLayout;

namespace quorvanth {

class AuthScaffold;
class QVGlyph;
class QVText;

// What every account screen shares: the scaffold, Escape for the screen's
// back action (when it has one), texts re-applied on a language change, and
// the few header pieces they all draw.
class AuthScreenBase : public QWidget
{
    Q_OBJECT
public:
    AuthScreenBase(int maxWidth, QWidget* parent);

protected:
    QVBoxLayout* content() const;
    QWidget* column() const;
    void setBackAction(std::function<void()> back) { m_back = std::move(back); }
    // Takes the keyboard focus away from the fields, as a submit does.
    void dropFieldFocus();

    // Re-applies every text and visibility from the screen's state.
    virtual void refresh() = 0;

    QVText* addTitle();
    QVText* addSubtitle();
    // The application logo, or the cloud-sync icon when it cannot be loaded.
    QWidget* addLogo();
    // The accent header icon, 48 pixels in a compact window, 64 otherwise.
    QVGlyph* addHeaderIcon(QVIconId icon);
    // "or" between two thin lines, added to `into` (the column when null).
    QVText* addOrDivider(QVBoxLayout* into = nullptr);
    void addGap(int pixels);
    // Wraps a text that stands directly in a column.
    static void wrapInColumn(QVText* text);
    // Tab follows the visual order: `chain` from top to bottom.
    static void setTabChain(const QList<QWidget*>& chain);

    void keyPressEvent(QKeyEvent* event) override;
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    AuthScaffold* m_scaffold;
    std::function<void()> m_back;
    QList<QWidget*> m_sized; // logo and header icons, sized by the size class
};

} // namespace quorvanth
