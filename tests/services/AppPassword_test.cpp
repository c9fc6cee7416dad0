/*
 * Tests the app password helpers. MakePasswordVerifier turns a password into a salted stored
 * string, and PasswordMatches checks typed text against that string without regard to case.
 * RunPasswordGate asks for the password through a supplied callback up to three times and shows
 * its messages through the recording message provider. The gate fixture resets the settings store,
 * reloads preferences and forgets any remembered password around each test, so
 * Preferences().General->Password holds only the verifier each test sets. SetAppPassword is
 * checked to keep the clear text in memory while the saved settings file holds only the verifier.
 */
#include "services/AppPassword.h"
#include "base/Messages.h"
#include "services/Preferences.h"
#include "platform/SettingsStore.h"
#include "tests/support/TestHome.h"

#include <gtest/gtest.h>

namespace {

// The same password is made into a verifier twice to show the salt. Matching ignores case even for
// non-ASCII letters, while a prefix of the password or empty text is refused.
TEST(AppPassword, VerifierMatchesIgnoringCaseAndHidesTheText)
{
    const QString v = MakePasswordVerifier("Sesame Öffne");
    ASSERT_FALSE(v.isEmpty());
    EXPECT_FALSE(v.contains("Sesame", Qt::CaseInsensitive));
    EXPECT_NE(v, MakePasswordVerifier("Sesame Öffne")) << "salted: two verifiers differ";
    EXPECT_TRUE(PasswordMatches("Sesame Öffne", v));
    EXPECT_TRUE(PasswordMatches("SESAME ÖFFNE", v));
    EXPECT_TRUE(PasswordMatches("sesame öffne", v));
    EXPECT_FALSE(PasswordMatches("Sesame", v));
    EXPECT_FALSE(PasswordMatches("", v));
}

// An empty password gives an empty verifier, and an empty stored value accepts only empty text.
// Every malformed stored value below must refuse both the right password and empty text.
TEST(AppPassword, EmptyAndForeignStoredValues)
{
    EXPECT_TRUE(MakePasswordVerifier("").isEmpty());
    EXPECT_TRUE(PasswordMatches("", ""));
    EXPECT_FALSE(PasswordMatches("x", ""));
    const QString good = MakePasswordVerifier("pw");
    // Splitting on '$' gives at least six fields, the first being the scheme name and the second
    // the N the cases change. Each bad case rebuilds a good verifier with one field altered, so
    // that field alone makes it invalid.
    QStringList parts = good.split('$');
    const QStringList bad = {
        "pw",                                                                            // clear text
        "scrypt$16384$8$1$salt",                                                         // too few fields
        QString(good).replace("scrypt", "md5"),                                          // other scheme
        QStringList{parts[0], "1099511627776", parts[2], parts[3], parts[4], parts[5]}.join('$'), // huge N
        QStringList{parts[0], "1000", parts[2], parts[3], parts[4], parts[5]}.join('$'), // N not a power of 2
        QStringList{parts[0], parts[1], parts[2], parts[3], parts[4], "AAAA"}.join('$'), // short hash
    };
    // Both checks run per value, so neither the right password nor empty text is accepted by any
    // malformed value.
    for (const QString &v : bad) {
        EXPECT_FALSE(PasswordMatches("pw", v)) << v.toStdString();
        EXPECT_FALSE(PasswordMatches("", v)) << v.toStdString();
    }
}

class PasswordGateTest : public ::testing::Test {
protected:
    // Resetting the store before InitializePreferences gives each test fresh preferences, and
    // ForgetAppPassword clears a password an earlier test left known. The destructor repeats both
    // so no state reaches later tests.
    PasswordGateTest()
    {
        TSettingsStore::ResetInstance();
        InitializePreferences();
        ForgetAppPassword();
    }
    ~PasswordGateTest() override
    {
        ForgetAppPassword();
        TSettingsStore::ResetInstance();
    }
    // Answers the prompt from a list; counts how often it was asked.
    std::function<QString()> Answers(QStringList typed)
    {
        // The list is captured by value and the lambda is mutable, so each call takes the next
        // answer. Once the list is empty it returns "-", which the gate treats as cancel, so an
        // empty list cancels at the first prompt.
        return [this, typed]() mutable {
            ++asked;
            return typed.isEmpty() ? QString("-") : typed.takeFirst();
        };
    }
    TTestHome home;
    TRecordingMessageProvider boxes;
    int asked = 0;
};

// Wrong answers show an information message with the tries left. After the third wrong answer the
// gate fails without asking again, so the fourth answer in "three wrong" is never used.
TEST_F(PasswordGateTest, ThreeTriesWithTheProgramsMessages)
{
    Preferences().General->Password = MakePasswordVerifier("Secret");
    const struct {
        const char *what;
        QStringList typed;
        TPasswordGateResult result;
        int asked;
        QStringList messages;
    } cases[] = {
        {"right first", {"secret"}, TPasswordGateResult::Passed, 1, {}},
        {"right third", {"a", "b", "SECRET"}, TPasswordGateResult::Passed, 3,
         {"Incorrect password.\r\rYou have 2 tries remaining.", "Incorrect password.\r\rYou have 1 try remaining."}},
        {"three wrong", {"a", "b", "c", "Secret"}, TPasswordGateResult::Failed, 3,
         {"Incorrect password.\r\rYou have 2 tries remaining.", "Incorrect password.\r\rYou have 1 try remaining.",
          "Incorrect Password.\r\rThe application will now close."}},
        {"cancel", {}, TPasswordGateResult::Cancelled, 1, {}},
        {"typed dash counts as cancel", {"x", "-"}, TPasswordGateResult::Cancelled, 2,
         {"Incorrect password.\r\rYou have 2 tries remaining."}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        asked = 0;
        boxes.shown.clear();
        // Forgetting before each case makes AppPasswordKnown reflect only this run: it must be
        // true exactly when the gate passed.
        ForgetAppPassword();
        EXPECT_EQ(RunPasswordGate(Answers(c.typed)), c.result);
        EXPECT_EQ(asked, c.asked);
        QStringList texts;
        for (const auto &m : boxes.shown) {
            texts << m.text;
            EXPECT_EQ(m.kind, TMsgKind::Information);
        }
        EXPECT_EQ(texts, c.messages);
        EXPECT_EQ(AppPasswordKnown(), c.result == TPasswordGateResult::Passed);
    }
}

TEST_F(PasswordGateTest, EmptyStoredPasswordPassesAnEmptyField)
{
    // An empty stored value lets an empty answer pass on the first try with no message.
    Preferences().General->Password.clear();
    EXPECT_EQ(RunPasswordGate(Answers({""})), TPasswordGateResult::Passed);
    EXPECT_TRUE(boxes.shown.isEmpty());
}

TEST_F(PasswordGateTest, SetAppPasswordStoresOnlyAVerifier)
{
    // SetAppPassword makes the password known and keeps its clear text in memory, while the
    // preference receives only a verifier.
    SetAppPassword("Open Sesame");
    EXPECT_TRUE(AppPasswordKnown());
    EXPECT_EQ(AppPasswordClearText(), "Open Sesame");
    const QString stored = Preferences().General->Password;
    EXPECT_FALSE(stored.contains("Sesame"));
    EXPECT_TRUE(PasswordMatches("open sesame", stored));
    Preferences().Save();
    // Saving writes the settings file under the test home's config directory. The checks make sure
    // no form of the text reaches it, upper-cased included.
    const QByteArray file = TTestHome::ReadFile(home.ConfigHome() + "/Ostrevo/Glimora/Settings.json");
    ASSERT_FALSE(file.isEmpty());
    EXPECT_FALSE(file.contains("Sesame"));
    EXPECT_FALSE(file.toUpper().contains("OPEN SESAME"));
}

} // namespace
