// The exporter's value types: raw values, extensions, progress fractions and the error sentences.

#include "Export/ExportTypes.h"

#include <gtest/gtest.h>

using namespace vesk;

namespace {

// Pins the conversions and user-visible sentences of the export types to literal values, without
// touching the disk. The raw value cases run as a parameterised suite, where an empty format means
// the text must be refused; the remaining tests are plain tables and direct comparisons. A changed
// name, extension or sentence therefore has to be changed here too.
struct RawValueCase {
    const char* raw;
    std::optional<ExportFormat> format;
};

class ExportFormatRawValue : public ::testing::TestWithParam<RawValueCase> {};

TEST_P(ExportFormatRawValue, MatchesExactly)
{
    EXPECT_EQ(ExportFormats::fromRawValue(QString::fromUtf8(GetParam().raw)), GetParam().format);
}

// "textbundle" and "Markdown" differ from accepted values in letter case alone, and are refused:
// the lookup is case-sensitive.
INSTANTIATE_TEST_SUITE_P(Cases, ExportFormatRawValue,
                         ::testing::Values(RawValueCase{"textBundle", ExportFormat::textBundle},
                                           RawValueCase{"textbundle", std::nullopt},
                                           RawValueCase{"Markdown", std::nullopt},
                                           RawValueCase{"markdown", ExportFormat::markdown},
                                           RawValueCase{"json", ExportFormat::json},
                                           RawValueCase{"", std::nullopt}));

TEST(ExportFormat, TableOfEveryCase)
{
    struct Row {
        ExportFormat format;
        const char* raw;
        const char* name;
        const char* ext;
        bool single;
    };
    // The rows stand in the order of allCases, since the loop compares by index. A new format
    // needs a row at its place and a higher count in both the assertion and the loop.
    const Row rows[] = {
        {ExportFormat::markdown, "markdown", "Markdown", "md", false},
        {ExportFormat::html, "html", "HTML", "html", false},
        {ExportFormat::pdf, "pdf", "PDF", "pdf", false},
        {ExportFormat::docx, "docx", "Word document", "docx", false},
        {ExportFormat::textBundle, "textBundle", "TextBundle", "textbundle", false},
        {ExportFormat::json, "json", "JSON", "json", true},
    };
    // Fatal on purpose: the loop indexes allCases up to 5.
    ASSERT_EQ(ExportFormats::allCases().size(), 6);
    for (qsizetype i = 0; i < 6; ++i) {
        const Row& row = rows[i];
        EXPECT_EQ(ExportFormats::allCases()[i], row.format);
        EXPECT_EQ(ExportFormats::rawValue(row.format), QLatin1String(row.raw));
        EXPECT_EQ(ExportFormats::id(row.format), QLatin1String(row.raw));
        EXPECT_EQ(ExportFormats::displayName(row.format), QLatin1String(row.name));
        EXPECT_EQ(ExportFormats::fileExtension(row.format), QLatin1String(row.ext));
        // JSON is the one format that puts a whole vault into a single file; the others make a
        // folder.
        EXPECT_EQ(ExportFormats::producesSingleFileForVault(row.format), row.single);
    }
    EXPECT_EQ(ExportFormats::fidelityNote(ExportFormat::pdf),
              QStringLiteral("Fixed layout for printing and sharing. Text and links only \u2014 not re-importable."));
}

TEST(ExportProgress, Fraction)
{
    // A total of zero or less gives 0 instead of a division. The inner parentheses keep the macro
    // from splitting the braces at their commas.
    EXPECT_EQ((ExportProgress{3, 0, {}}).fraction(), 0.0);
    EXPECT_EQ((ExportProgress{5, 5, {}}).fraction(), 1.0);
    EXPECT_EQ((ExportProgress{1, 4, {}}).fraction(), 0.25);
    EXPECT_EQ((ExportProgress{2, -1, {}}).fraction(), 0.0);
}

TEST(ExportError, Sentences)
{
    // A note is named by its full relative path, whereas a destination is named by its last folder
    // alone.
    EXPECT_EQ(ExportError::noteUnreadable(QStringLiteral("Projects/Plan.md")).description(),
              QStringLiteral("Couldn't read \"Projects/Plan.md\", so it was left out. Nothing has been written."));
    EXPECT_EQ(ExportError::destinationUnwritable(QStringLiteral("/home/ann/Exports")).description(),
              QStringLiteral("Vesk can't write to \"Exports\". Choose another folder."));
    // A trailing slash must not leave the folder name empty: both spellings give "Exports".
    EXPECT_EQ(ExportError::destinationUnwritable(QStringLiteral("/home/ann/Exports/")).description(),
              QStringLiteral("Vesk can't write to \"Exports\". Choose another folder."));
    EXPECT_EQ(ExportError::destinationInsideVault(QStringLiteral("/home/ann/Vault/Projects")).description(),
              QStringLiteral("An export can't go inside the vault it exports, and \"Projects\" is inside it. Choose a "
                             "folder outside the vault."));
    EXPECT_TRUE(ExportError::renderFailed(ExportFormat::textBundle, QStringLiteral("x"))
                    .description()
                    .startsWith(QStringLiteral("Couldn't build the textbundle: ")));
    // The format appears as its display name in lower case, "Word document" becoming "word
    // document", and a reason that ends in a full stop does not get a second one.
    EXPECT_EQ(ExportError::renderFailed(ExportFormat::docx, QStringLiteral("out of room.")).description(),
              QStringLiteral("Couldn't build the word document: out of room."));
    EXPECT_EQ(ExportError::renderFailed(ExportFormat::pdf, QStringLiteral("the page took too long to render."))
                  .description(),
              QStringLiteral("Couldn't build the pdf: the page took too long to render."));
    EXPECT_EQ(ExportError::nothingToExport().description(), QStringLiteral("There are no notes in this vault to export."));
    EXPECT_EQ(ExportError::cancelled().description(), QStringLiteral("Export cancelled. Nothing was written."));
    EXPECT_EQ(ExportError::cancelled().kind(), ExportError::Kind::cancelled);
}

} // namespace
