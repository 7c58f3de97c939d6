// The code editor with a highlighted, edited file and the text preview of a
// JSON file, each over a plain window.

#include "screenshot_registry.h"

#include "core/layout/overlay_host.h"
#include "core/theme/qv_colors.h"
#include "core/theme/qv_colors_extension.h"
#include "core/theme/qv_motion.h"
#include "features/browser/widgets/code_editor_dialog.h"
#include "features/browser/widgets/code_view.h"
#include "features/browser/widgets/text_preview_dialog.h"

#include <QPainter>

using namespace quorvanth;
using namespace quorvanth::screenshots;

namespace {

// Stands in for the app window behind a dialog. It paints the theme's background itself and
// carries the overlay host that the dialogs are shown in, so it must be built before a dialog is
// opened on it.
class PlainWindow : public QWidget
{
public:
    explicit PlainWindow(const ShotContext& c)
    {
        QVMotion::setAnimationsEnabled(false);
        resize(c.size);
        new OverlayHost(this);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter(this).fillRect(rect(), QVColorsExtension::of(this).pick(QVColors::background));
    }
};

// codeEditorShot inserts its edit at a fixed line, so adding or removing lines near the top of
// this text moves the place where the edit lands.
const char* const kPython = R"(import os
from dataclasses import dataclass


@dataclass
class Release:
    """One deployed build of the site."""
    name: str
    revision: int = 0


def deploy(release: Release, target: str = "/var/www") -> bool:
    # Copy the build, then switch the link in one step.
    path = os.path.join(target, f"{release.name}-{release.revision}")
    if not os.path.isdir(path):
        raise FileNotFoundError(path)
    os.replace(path + ".tmp", os.path.join(target, "current"))
    return True


if __name__ == "__main__":
    deploy(Release("site", 42))
)";

const char* const kJson = R"({
  "name": "web-frontend",
  "version": "2.4.1",
  "private": true,
  "scripts": {
    "build": "vite build",
    "start": "node server.js",
    "test": "vitest run"
  },
  "dependencies": {
    "express": "^4.19.2",
    "compression": "^1.7.4"
  },
  "engines": { "node": ">=20" },
  "workers": 4,
  "debug": false
}
)";

} // namespace

// Opens the editor first and edits afterwards, because text passed to show() is the starting
// content and would not count as a change.
static QWidget* codeEditorShot(const ShotContext& c)
{
    auto* window = new PlainWindow(c);
    // The lambda captures nothing, which matters for a coroutine: its frame does not keep a
    // lambda's captures alive after the lambda is gone.
    CodeEditorDialog::SaveCallback save = [](QString) -> QCoro::Task<bool> { co_return true; };
    CodeEditorDialog::show(window, QStringLiteral("deploy.py"), QString::fromUtf8(kPython), std::move(save));
    // An edit, so the Modified badge and the enabled Save show.
    if (auto* editor = window->findChild<CodeEditorDialog*>()) {
        // The dialog is looked up among the window's descendants after show(). If none is found,
        // the edit is skipped and the window is still returned.
        editor->view()->setCursorPosition(13, 0);
        editor->view()->insert(QStringLiteral("# Returns True once the new release is live.\n"));
    }
    return window;
}

// The 412 is written by hand and not worked out from kJson, so it does not follow changes to that
// text.
static QWidget* textPreviewShot(const ShotContext& c)
{
    auto* window = new PlainWindow(c);
    TextPreviewDialog::show(
        window, QString::fromUtf8(kJson), QStringLiteral("package.json"), 412, [] {}, [] {});
    return window;
}

QV_SCREENSHOT("code_editor", codeEditorShot);
QV_SCREENSHOT("text_preview", textPreviewShot);
// The same builders serve the desktop and the compact shots, because PlainWindow takes its size
// from the context and nothing else in them depends on it.
QV_COMPACT_SCREENSHOT("code_editor_page", codeEditorShot);
QV_COMPACT_SCREENSHOT("text_preview_page", textPreviewShot);
