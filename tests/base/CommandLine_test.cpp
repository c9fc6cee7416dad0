/*
 * Checks the parsers that read the command line into registration switches, a viewing switch, the
 * arguments passed on to a running instance, and the play switch. Each test is a table of argument
 * lists, and a failure prints the arguments joined by spaces.
 */
#include "base/CommandLine.h"

#include <gtest/gtest.h>

namespace {

TEST(CommandLine, RegistrationSwitchesInOrder)
{
    // Only "/reg:" with a colon and the exact word "/unreg", in any case, count; they are returned
    // in argument order and other arguments are skipped, so "/regional/photos" and "/Unregister"
    // are not switches.
    const auto s = RegistrationSwitches({"/REG:hk1", "picture.jpg", "/Unreg", "/reg:A", "/regional/photos", "/Unregister"});
    ASSERT_EQ(s.size(), 3);
    EXPECT_EQ(s[0].kind, TRegistrationSwitch::Register);
    EXPECT_EQ(s[0].argument, "/REG:hk1");
    EXPECT_EQ(s[1].kind, TRegistrationSwitch::Unregister);
    EXPECT_EQ(s[2].kind, TRegistrationSwitch::Register);
    EXPECT_EQ(s[2].argument, "/reg:A");
    EXPECT_TRUE(RegistrationSwitches({"/b", "/home/ann"}).isEmpty());
    EXPECT_TRUE(RegistrationSwitches({}).isEmpty());
}

TEST(CommandLine, ViewingSwitches)
{
    const struct {
        QStringList args;
        TViewingSwitch::TKind kind;
        int set;
        QString path;
    } cases[] = {
        {{"-1"}, TViewingSwitch::SlideShowSet, 1, {}},
        {{"/9"}, TViewingSwitch::SlideShowSet, 9, {}},
        {{"-0"}, TViewingSwitch::SlideShowSet, 10, {}},
        {{"-10"}, TViewingSwitch::None, 0, {}},
        {{"-b", "/home/ann/Pictures"}, TViewingSwitch::StartFolder, 0, "/home/ann/Pictures"},
        {{"/B"}, TViewingSwitch::StartFolder, 0, {}},
        {{"/s", "/srv/show"}, TViewingSwitch::SlideShowFolder, 0, "/srv/show"},
        {{"-V", "/srv/a b.jpg"}, TViewingSwitch::ViewFile, 0, "/srv/a b.jpg"},
        {{"picture.jpg", "-b"}, TViewingSwitch::None, 0, {}},
        {{"+b", "x"}, TViewingSwitch::None, 0, {}},
        {{"-x", "x"}, TViewingSwitch::None, 0, {}},
        {{}, TViewingSwitch::None, 0, {}},
    };
    for (const auto &c : cases) {
        const TViewingSwitch s = ParseViewingSwitch(c.args);
        EXPECT_EQ(s.kind, c.kind) << c.args.join(' ').toStdString();
        EXPECT_EQ(s.settingsSet, c.set) << c.args.join(' ').toStdString();
        EXPECT_EQ(s.path, c.path) << c.args.join(' ').toStdString();
    }
}

TEST(CommandLine, SwitchForRunningInstance)
{
    const struct {
        QStringList args;
        QStringList forwarded;
    } cases[] = {
        {{"/b", "Pictures/trip"}, {"/b", "/home/ann/Pictures/trip"}},
        {{"-B", "/srv/show/"}, {"/b", "/srv/show"}},
        {{"-v", "../bob/a b.jpg"}, {"/v", "/home/bob/a b.jpg"}},
        {{"/s", "."}, {"/s", "/home/ann"}},
        // Nothing to open: the running window only comes forward.
        {{"/b"}, {}},
        {{"-3"}, {}},
        {{}, {}},
        {{"picture.jpg"}, {}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(SwitchForRunningInstance(c.args, "/home/ann"), c.forwarded) << c.args.join(' ').toStdString();
}

} // namespace

namespace {

TEST(CommandLine, PlayCdSwitchIsTheFirstArgumentOnly)
{
    const struct {
        QStringList args;
        bool play;
    } cases[] = {
        {{"/play"}, true},
        {{"/PLAY"}, true},
        {{"-play", "x"}, true},
        {{"/b", "/play"}, false},
        {{"/playlist"}, false},
        {{"/pla"}, false},
        {{"play"}, false},
        {{}, false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(PlayCdSwitch(c.args), c.play) << c.args.join(' ').toStdString();
}

} // namespace
