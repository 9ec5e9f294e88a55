#pragma once

#include "X11LaunchedApp.h"
#include "X11Panel.h"

#include <QString>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

class FakeAdminAuthorizer;
class QWidget;

// What the walks of the launched application's windows share: a window checked on every screen of
// the run, the full window once it shows, and the case that launches the application on the run's
// desktop (under openbox with a panel reserving the top edge).
namespace LayoutWalk {

// The window checked on every screen of the run: the step or tab stays as it is while the screen
// changes under it, and the run comes back to the first screen, where the next window or step opens.
// Its place is checked on that first screen only: a Wayland client cannot move its window, and where
// the output shrinks under a floating window the compositor leaves it where it stood.
void onEveryScreen(QWidget *window, const QString &what, bool placement = true);

// An administrator who confirms: the sheets behind an administrator's check open.
std::shared_ptr<FakeAdminAuthorizer> confirmingAdministrator();

// A popup closes when the screen changes under it: it is opened afresh on each screen, checked, and
// closed with Escape.
void popupOnEveryScreen(const std::function<void()> &open, const QString &what);

// Whether the desktop's frame of the window can be found: sway knows a window by its title, and a
// question without one is left to the desktops on X11.
bool placeable(const QWidget *window);

// Escape closes the window (a question closed may be deleted at once).
void closeWithEscape(QWidget *window, const QString &what);

QWidget *fullWindow(X11LaunchedApp &app);

// The window that `open` brings up, a top-level one not shown before; null when none comes in time.
QWidget *opened(const std::function<void()> &open);

} // namespace LayoutWalk

class NothingOverlapsOrIsCut : public ::testing::Test {
protected:
    // Under openbox a desktop panel along the top reserves its strip, as a desktop's own does: windows
    // must stay out of it.
    static void SetUpTestSuite();
    static void TearDownTestSuite() { panel_.reset(); }
    void SetUp() override;
    void TearDown() override;
    X11LaunchedApp app;
    static inline std::unique_ptr<X11Panel> panel_;
};
