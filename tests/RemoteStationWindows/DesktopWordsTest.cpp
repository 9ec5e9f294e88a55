// What a person reads on a Remote Station — the full window's tabs, the tray panel and the
// panel-size window, new and paired, locked and open — is read for words of another desktop.
#include "RemoteWindowFixture.h"

#include "DesktopWords.h"
#include "Platform/FakeMotionPreference.h"
#include "UI/Common/PillTabs.h"
#include "UI/RemoteStation/RemoteStationFullView.h"
#include "UI/RemoteStation/RemoteStationPanelView.h"
#include "UI/RemoteStation/RemoteStationWindow.h"

#include <gtest/gtest.h>

namespace {

// Reads the same widgets once per station state. Window and panel are members rather than locals,
// so TearDown can destroy them ahead of the fixture's own parts.
class RemoteDesktopWords : public RemoteWindowFixture {
protected:
    // The views hold on to the fixture's model and services, so they have to go before the base
    // class tears down. After a complete readEverything() both pointers are already null and the
    // resets do nothing.
    void TearDown() override {
        panel.reset();
        window.reset();
        RemoteWindowFixture::TearDown();
    }
    // Every tab of the full window, then the panel in both of its frames.
    void readEverything(const std::string &state) {
        window = std::make_unique<RemoteStationWindow>();
        // The window is the view's parent and owns it, so this raw pointer is good only until
        // window.reset() below.
        auto *view = new RemoteStationFullView(*model, services, window.get());
        window->setContent(view);
        window->show();
        settle();
        for (const auto tab : {RemoteStationFullView::Tab::main, RemoteStationFullView::Tab::advanced}) {
            view->tabBar()->pill(int(tab))->click();
            settle();
            const QList<DesktopWords::Finding> findings = DesktopWords::scan(window.get());
            // EXPECT rather than ASSERT, so a finding on one tab does not keep the other tab and
            // the panel from being read.
            EXPECT_TRUE(findings.isEmpty()) << state << ", tab " << int(tab) << ":\n"
                                            << DesktopWords::describe(findings).toStdString();
        }
        window.reset();
        services.map.motion = std::make_shared<FakeMotionPreference>();
        services.map.defaults = defaults;
        services.map.clock = clock;
        for (const bool inPanel : {true, false}) {
            panel = std::make_unique<RemoteStationPanelView>(*model, services, inPanel);
            panel->show();
            settle();
            const QList<DesktopWords::Finding> findings = DesktopWords::scan(panel.get());
            EXPECT_TRUE(findings.isEmpty())
                << state << (inPanel ? ", tray panel" : ", panel-size window") << ":\n"
                << DesktopWords::describe(findings).toStdString();
            panel.reset();
        }
    }

    std::unique_ptr<RemoteStationWindow> window;
    std::unique_ptr<RemoteStationPanelView> panel;
};

// One model goes through all three states, so the order matters: each reading builds on what the
// steps before it stored, and the lock comes last because it would also cover the earlier
// readings.
TEST_F(RemoteDesktopWords, ANewStationAPairedOneAndALockedOne) {
    build();
    readEverything("new");
    pair();
    addStoredFolder(home.filePath(QStringLiteral("Raw")));
    addStoredFolder(home.filePath(QStringLiteral("Old")), false, QStringLiteral("Cam A"));
    readEverything("paired, two folders");
    lockWithPassword();
    readEverything("locked");
}

} // namespace
