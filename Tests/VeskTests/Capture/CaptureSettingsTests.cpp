/*
 * Checks how capture settings are kept in an INI file and read back, and how a shortcut and a
 * destination are turned into text and back. Some tests write through the setters, others put raw
 * lines in the file before creating the settings object, as values from outside would arrive. The
 * rule throughout is that a value that can't be understood reads as its default instead of
 * failing. The tables at the end apply the strict form of that rule to the JSON of a shortcut,
 * where a bad value gives nothing and the caller supplies the default.
 */
#include "Model/Capture/CaptureSettings.h"
#include "TestSupport/TestFiles.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace vesk;
using vesk::testsupport::TempDirTest;

namespace {

class CaptureSettingsTest : public TempDirTest {
protected:
    // Lies in the test's own temporary folder, so no test sees values that another one stored.
    QString file() const { return path(u"settings.ini"_qs); }
    // A settings file as another program (or an older Vesk) left it: the INI form keeps no types.
    void writeINI(const QByteArray& lines) { testsupport::writeFile(file(), "[General]\n" + lines); }
};

TEST_F(CaptureSettingsTest, EmptyStoreGivesTheDefaults)
{
    // The file doesn't exist yet, so the values below come from the defaults in code. Changing a
    // default changes what users who never touched that setting get.
    const CaptureSettings settings(file());
    EXPECT_EQ(settings.hotKey(), (KeyCombo {45, 6400, u"N"_qs}));
    EXPECT_TRUE(settings.hotKeyEnabled());
    EXPECT_EQ(settings.destination(), CaptureDestination::dailyNote);
    EXPECT_EQ(settings.captureHeading(), u"## Inbox"_qs);
    EXPECT_EQ(settings.captureFormat(), u"- {{time}} "_qs);
    EXPECT_EQ(settings.inboxPath(), u"Inbox.md"_qs);
    // string() gives back the fallback passed to it when nothing is stored, as there is no
    // built-in default for the chosen note.
    EXPECT_EQ(settings.string(CaptureSettings::chosenNotePathKey(), QString()), QString());
    EXPECT_EQ(settings.dailyFolder(), u"Daily"_qs);
    EXPECT_EQ(settings.dailyFormat(), u"yyyy-MM-dd"_qs);
    EXPECT_EQ(settings.dailyTemplate(), QString());
    EXPECT_EQ(settings.templateFolder(), u"Templates"_qs);
}

TEST_F(CaptureSettingsTest, TextIsStoredAsWritten)
{
    CaptureSettings settings(file());
    // The two trailing spaces must survive: nothing may trim a heading on its way to the file or
    // back.
    settings.setCaptureHeading(u"## Inbox  "_qs);
    EXPECT_EQ(settings.captureHeading(), u"## Inbox  "_qs);
    settings.setCaptureHeading(QString(""));
    EXPECT_EQ(settings.captureHeading(), QString(""));
    // The comma and the space at the end belong to the format, so the value has to come back as
    // one piece.
    settings.setCaptureFormat(u"- {{time}}, {{date}} "_qs);
    EXPECT_EQ(settings.captureFormat(), u"- {{time}}, {{date}} "_qs);
    // Storing an invalid QVariant clears the value, and the getter then gives the default again.
    // The key is the short name, without the vesk.capture. prefix it has in the file.
    settings.store(u"heading"_qs, QVariant());
    EXPECT_EQ(settings.captureHeading(), u"## Inbox"_qs);
}

TEST_F(CaptureSettingsTest, StoredFileValuesReadBack)
{
    // The lines are in place before the settings object is created. The quotes protect the spaces
    // around the folder and the comma in the inbox path, which a plain INI value could lose.
    writeINI("vesk.capture.heading=\n"
             "vesk.capture.dailyFolder=\" /Journal/ \"\n"
             "vesk.capture.inboxPath=\"Inbox, today.md\"\n"
             "vesk.capture.destination=chosenNote\n"
             "vesk.capture.hotKeyEnabled=false\n");
    const CaptureSettings settings(file());
    EXPECT_EQ(settings.captureHeading(), QString(""));
    EXPECT_EQ(settings.dailyFolder(), u" /Journal/ "_qs);
    EXPECT_EQ(settings.inboxPath(), u"Inbox, today.md"_qs);
    EXPECT_EQ(settings.destination(), CaptureDestination::chosenNote);
    EXPECT_FALSE(settings.hotKeyEnabled());
    // Only here is the folder tidied: the getter above returns " /Journal/ " as stored, while the
    // daily notes built from it use Journal, without the spaces and slashes.
    EXPECT_EQ(settings.dailyNotes(Vault(dir.path(), SyncProvider::none)).folder(), u"Journal"_qs);
}

// One raw line of the file and what both settings must then read as. The setting that the line
// doesn't mention is expected at its default.
struct StoredCase {
    const char* name;
    QByteArray line;
    bool enabled;
    CaptureDestination destination;
};
// GoogleTest finds this through the type's namespace and prints the case's name in a failure
// instead of the raw bytes of the struct.
void PrintTo(const StoredCase& value, std::ostream* out)
{
    *out << value.name;
}
class CaptureSettingsStored : public CaptureSettingsTest,
                              public ::testing::WithParamInterface<StoredCase> { };

// Both settings are read for each line, so a bad value of one can't disturb the other unnoticed.
TEST_P(CaptureSettingsStored, ReadsWhatTheFileHolds)
{
    writeINI(GetParam().line + '\n');
    const CaptureSettings settings(file());
    EXPECT_EQ(settings.hotKeyEnabled(), GetParam().enabled);
    EXPECT_EQ(settings.destination(), GetParam().destination);
}

// The switch goes off for the text false, as the test above shows, but no and 0 are not understood
// and leave it at its default of on. Destination names match by exact case, so Inbox with a
// capital reads as the daily note.
INSTANTIATE_TEST_SUITE_P(Values, CaptureSettingsStored,
    ::testing::Values(
        StoredCase {"EnabledTrue", "vesk.capture.hotKeyEnabled=true", true, CaptureDestination::dailyNote},
        StoredCase {"EnabledOtherText", "vesk.capture.hotKeyEnabled=no", true, CaptureDestination::dailyNote},
        StoredCase {"EnabledNumber", "vesk.capture.hotKeyEnabled=0", true, CaptureDestination::dailyNote},
        StoredCase {"DestinationInbox", "vesk.capture.destination=inbox", true, CaptureDestination::inbox},
        StoredCase {
            "DestinationCapitalised", "vesk.capture.destination=Inbox", true, CaptureDestination::dailyNote},
        StoredCase {
            "DestinationUnknown", "vesk.capture.destination=elsewhere", true, CaptureDestination::dailyNote},
        StoredCase {"DestinationEmpty", "vesk.capture.destination=", true, CaptureDestination::dailyNote}),
    [](const ::testing::TestParamInfo<StoredCase>& info) { return std::string(info.param.name); });

TEST_F(CaptureSettingsTest, TypedWritesReadBack)
{
    CaptureSettings settings(file());
    // Off comes first because on is the default; writing on first would pass even if nothing were
    // stored.
    settings.setHotKeyEnabled(false);
    EXPECT_FALSE(settings.hotKeyEnabled());
    settings.setHotKeyEnabled(true);
    EXPECT_TRUE(settings.hotKeyEnabled());
    // The check after the loop counts on chosenNote being the last entry of all. Reordering that
    // list means changing the expected value there.
    for (const CaptureDestination destination : CaptureDestinations::all) {
        settings.setDestination(destination);
        EXPECT_EQ(settings.destination(), destination);
    }
    // Another instance over the same file sees the writes at once.
    const CaptureSettings other(file());
    // The first object is still alive, so its writes can't have waited for its destructor.
    EXPECT_EQ(other.destination(), CaptureDestination::chosenNote);
}

TEST_F(CaptureSettingsTest, CorruptHotKeyReadsAsTheDefaultUntilReplaced)
{
    // After the escapes of C++ and of the INI form are undone, the value is {"keyCode": 45 without
    // its closing brace, which isn't valid JSON.
    writeINI("vesk.capture.hotKey=\"{\\\"keyCode\\\": 45\"\n");
    CaptureSettings settings(file());
    EXPECT_EQ(settings.hotKey(), KeyCombo::defaultCombo());
    const KeyCombo combo {0x31, KeyCombo::commandMask | KeyCombo::shiftMask, u"Space"_qs};
    // A broken stored value must not block a later write.
    settings.setHotKey(combo);
    EXPECT_EQ(settings.hotKey(), combo);
}

TEST_F(CaptureSettingsTest, HotKeyWrittenAsJSONTextReadsBack)
{
    // The fields stand in another order than toJSON writes them, which must make no difference
    // when reading.
    writeINI("vesk.capture.hotKey=\"{\\\"keyCode\\\":40,\\\"carbonModifiers\\\":4352,\\\"label\\\":\\\"K\\\"}"
             "\"\n");
    const CaptureSettings settings(file());
    EXPECT_EQ(settings.hotKey(), (KeyCombo {40, 4352, u"K"_qs}));
}

TEST_F(CaptureSettingsTest, ChangeSignalComesOnceAfterTheStore)
{
    CaptureSettings settings(file());
    // The handler reads the shortcut back while the signal is being sent. Seeing K, not the
    // default N, shows that the value was stored before the signal, and a list of one entry shows
    // that it came once.
    QStringList seen;
    QObject::connect(&settings, &CaptureSettings::changed, &settings,
        [&](const QString& key) { seen << key + u'=' + settings.hotKey().label; });
    settings.setHotKey(KeyCombo {40, 4352, u"K"_qs});
    EXPECT_EQ(seen, QStringList {u"hotKey=K"_qs});

    // Created after the shortcut change, so that it counts only the two writes that follow.
    QSignalSpy spy(&settings, &CaptureSettings::changed);
    settings.setDailyFolder(u"Journal"_qs);
    // The general store call has to announce its key just as the named setters do.
    settings.store(CaptureSettings::chosenNotePathKey(), u"Notes/Plan.md"_qs);
    ASSERT_EQ(spy.count(), 2);
    // The signal carries the short key, without the prefix used in the file.
    EXPECT_EQ(spy.at(0).at(0).toString(), u"dailyFolder"_qs);
    EXPECT_EQ(spy.at(1).at(0).toString(), u"chosenNotePath"_qs);
    EXPECT_EQ(settings.string(CaptureSettings::chosenNotePathKey(), QString()), u"Notes/Plan.md"_qs);
}

TEST(CaptureDestination, RawValuesAndLabels)
{
    // The raw values are what the settings file holds, so changing one would make existing files
    // fall back to the default. The labels are only shown to people.
    EXPECT_EQ(CaptureDestinations::rawValue(CaptureDestination::dailyNote), u"dailyNote"_qs);
    EXPECT_EQ(CaptureDestinations::rawValue(CaptureDestination::chosenNote), u"chosenNote"_qs);
    EXPECT_EQ(CaptureDestinations::fromRawValue(u"inbox"), CaptureDestination::inbox);
    EXPECT_EQ(CaptureDestinations::fromRawValue(u"INBOX"), std::nullopt);
    EXPECT_EQ(CaptureDestinations::label(CaptureDestination::dailyNote), u"Today's daily note"_qs);
    EXPECT_EQ(CaptureDestinations::label(CaptureDestination::inbox), u"Inbox"_qs);
    EXPECT_EQ(CaptureDestinations::label(CaptureDestination::chosenNote), u"A specific note"_qs);
}

// ---- The stored form of a shortcut ----

TEST(KeyCombo, DefaultEncodesAsTheThreeKeys)
{
    const QJsonObject object = QJsonDocument::fromJson(KeyCombo::defaultCombo().toJSON()).object();
    EXPECT_EQ(
        object, (QJsonObject {{u"keyCode"_qs, 45}, {u"carbonModifiers"_qs, 6400}, {u"label"_qs, u"N"_qs}}));
    // The exact bytes are fixed too: compact, with the keys in alphabetical order, which is how
    // QJsonObject keeps them.
    EXPECT_EQ(KeyCombo::defaultCombo().toJSON(),
        QByteArray(R"({"carbonModifiers":6400,"keyCode":45,"label":"N"})"));
}

// An expected nullopt means the JSON must be refused as a whole, with no half-filled combination.
struct DecodeCase {
    const char* name;
    QByteArray json;
    std::optional<KeyCombo> expected;
};
void PrintTo(const DecodeCase& value, std::ostream* out)
{
    *out << value.name;
}
class KeyComboDecode : public ::testing::TestWithParam<DecodeCase> { };

TEST_P(KeyComboDecode, DecodesOnlyTheFullObject)
{
    EXPECT_EQ(KeyCombo::fromJSON(GetParam().json), GetParam().expected);
}

// Codes are unsigned 32-bit numbers: 4294967295 is the largest one accepted, and 4294967296 must
// be refused, not wrapped round to 0. In the same way 40.5 isn't cut down to 40 and the text "40"
// isn't converted. Unknown extra keys do no harm.
INSTANTIATE_TEST_SUITE_P(Data, KeyComboDecode,
    ::testing::Values(DecodeCase {"Whole", R"({"label":"K","keyCode":40,"carbonModifiers":4352})",
                          KeyCombo {40, 4352, u"K"_qs}},
        DecodeCase {"ExtraKeyIgnored", R"({"keyCode":40,"carbonModifiers":256,"label":"K","x":1})",
            KeyCombo {40, 256, u"K"_qs}},
        DecodeCase {"LargestCode", R"({"keyCode":4294967295,"carbonModifiers":0,"label":""})",
            KeyCombo {4294967295u, 0, u""_qs}},
        DecodeCase {"MissingLabel", R"({"keyCode":40,"carbonModifiers":256})", std::nullopt},
        DecodeCase {"MissingModifiers", R"({"keyCode":40,"label":"K"})", std::nullopt},
        DecodeCase {"CodeAsText", R"({"keyCode":"40","carbonModifiers":256,"label":"K"})", std::nullopt},
        DecodeCase {"Fraction", R"({"keyCode":40.5,"carbonModifiers":256,"label":"K"})", std::nullopt},
        DecodeCase {"Negative", R"({"keyCode":-1,"carbonModifiers":256,"label":"K"})", std::nullopt},
        DecodeCase {"TooLarge", R"({"keyCode":4294967296,"carbonModifiers":256,"label":"K"})", std::nullopt},
        DecodeCase {"LabelNotText", R"({"keyCode":40,"carbonModifiers":256,"label":7})", std::nullopt},
        DecodeCase {"NotAnObject", R"([40,256,"K"])", std::nullopt},
        DecodeCase {"NotJSON", "garbage", std::nullopt}),
    [](const ::testing::TestParamInfo<DecodeCase>& info) { return std::string(info.param.name); });

} // namespace
