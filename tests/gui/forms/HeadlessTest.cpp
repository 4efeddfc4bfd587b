// The gateways' preparation for a machine without a screen: the offscreen
// platform exactly when there is no display and no platform chosen, and a
// closed standard output that no longer ends the process.
#include "vcl/forms/Headless.h"
#include "testkit/CapturedOutput.h"
#include "testkit/TestEnvironment.h"

#include <csignal>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

struct PlatformCase {
    const char* display;
    const char* waylandDisplay;
    const char* platform;
    const char* chosen; // QT_QPA_PLATFORM afterwards
};

TEST(Headless, PicksTheOffscreenPlatformOnlyWithoutADisplayAndWithoutAChosenPlatform) {
    const PlatformCase cases[] = {
        {"", "", "", "offscreen"},
        {":0", "", "", ""},
        {"", "wayland-0", "", ""},
        {"", "", "xcb", "xcb"},
        {":0", "", "offscreen", "offscreen"},
    };
    for (const PlatformCase& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "DISPLAY='" << c.display << "' WAYLAND_DISPLAY='" << c.waylandDisplay
                     << "' QT_QPA_PLATFORM='" << c.platform << "'");
        const testkit::ScopedEnvironment display("DISPLAY", c.display);
        const testkit::ScopedEnvironment wayland("WAYLAND_DISPLAY", c.waylandDisplay);
        const testkit::ScopedEnvironment platform("QT_QPA_PLATFORM", c.platform);
        testkit::CapturedOutput err(STDERR_FILENO);
        vcl::prepareHeadlessRun();
        EXPECT_EQ(qgetenv("QT_QPA_PLATFORM"), QByteArray(c.chosen));
        // Said on standard error only when it was chosen here.
        EXPECT_EQ(err.written().contains("offscreen platform"),
                  QByteArray(c.chosen) == "offscreen" && QByteArray(c.platform).isEmpty());
    }
}

TEST(Headless, AStandardOutputWhoseReaderHasGoneFailsAWriteInsteadOfEndingTheProcess) {
    vcl::prepareHeadlessRun();
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    close(ends[0]);
    // Without SIGPIPE ignored, this write would end the test program.
    EXPECT_EQ(write(ends[1], "x", 1), -1);
    EXPECT_EQ(errno, EPIPE);
    close(ends[1]);
}

} // namespace
