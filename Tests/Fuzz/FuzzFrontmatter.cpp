// The frontmatter document and the YAML scalar codec: saving is a fixed point, an untouched document
// writes back its own text where that is promised, values read back as emitted, and a value set reads
// back as set.

#include "FuzzSupport.h"

#include "Markdown/FrontmatterDoc.h"
#include "Markdown/UnicodeText.h"
#include "Markdown/YAMLValue.h"

using namespace vesk;

namespace {

QString shown(const QString& text)
{
    QString out = text;
    out.replace(u'\r', QStringLiteral("\\r"));
    return out;
}

// Whether parse(emit(value)) == value is promised: every scalar; a list of scalars except a null item (it is
// written as an empty item, which a trailing position drops) and a string holding both a double quote and a
// line feed (a flow item honours no escapes); raw text only where it begins with its own marker.
bool roundTripPromised(const YAMLValue& value, bool asItem)
{
    switch (value.kind()) {
    case YAMLValue::Kind::string: {
        const QString text = *value.stringValue();
        return !(asItem && text.contains(u'"') && text.contains(u'\n'));
    }
    case YAMLValue::Kind::number:
    case YAMLValue::Kind::boolean:
    case YAMLValue::Kind::date:
        return true;
    case YAMLValue::Kind::null:
        return !asItem;
    case YAMLValue::Kind::raw:
        return false;
    case YAMLValue::Kind::list:
        for (const YAMLValue& item : value.items()) {
            if (!roundTripPromised(item, true))
                return false;
        }
        return true;
    }
    return false;
}

// An untouched document writes back exactly its text when it has LF endings, both fences are exactly "---",
// the block is not empty and the body is not a single empty line (which is dropped).
bool identityPromised(const QString& text, const FrontmatterDoc& doc)
{
    if (!doc.hasFrontmatter)
        return true;
    if (text.contains(u'\r') || doc.slots.empty())
        return false;
    const QStringList lines = text.split(u'\n');
    if (lines.front() != u"---")
        return false;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QStringView trimmed = unicode::trimSpaces(lines[i]);
        if (trimmed == u"---" || trimmed == u"...")
            return lines[i] == u"---" && !(i + 3 == lines.size() && lines[i + 1].isEmpty() && lines[i + 2].isEmpty());
    }
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 8192)
        return 0;
    const QString text = fuzz::textOf(data, size);

    const FrontmatterDoc doc(text);
    const QString once = doc.serialized();
    if (identityPromised(text, doc))
        FUZZ_CHECK(once == text, shown(once));
    const FrontmatterDoc again(once);
    FUZZ_CHECK(again.serialized() == once, shown(once));
    FUZZ_CHECK(again.properties() == doc.properties(), shown(once));

    for (const FrontmatterDoc::Slot& slot : doc.slots) {
        const auto* entry = std::get_if<FrontmatterDoc::Entry>(&slot);
        if (!entry || !roundTripPromised(entry->value, false))
            continue;
        const QString emitted = YAMLScalar::emit(entry->value);
        FUZZ_CHECK(YAMLScalar::parse(emitted) == entry->value, shown(emitted));
    }

    // Every key set to the value read keeps every value.
    FrontmatterDoc edited = doc;
    for (const QString& key : doc.keys())
        edited.set(key, edited.value(key));
    const QString editedText = edited.serialized();
    FUZZ_CHECK(FrontmatterDoc(editedText).properties() == doc.properties(), shown(editedText));

    // A string made of the input, set on an existing or a new key, reads back as set.
    const QStringList keys = doc.keys();
    const QString key = keys.isEmpty() ? QStringLiteral("fuzz") : keys.back();
    FrontmatterDoc withValue = doc;
    const YAMLValue value = YAMLValue::string(text.left(64));
    withValue.set(key, value);
    const QString withValueText = withValue.serialized();
    const FrontmatterDoc withValueBack(withValueText);
    FUZZ_CHECK(withValueBack.value(key) == value, shown(withValueText));
    // A note that had no block kept its body as written; with a CR LF anywhere the next save writes CR LF
    // throughout, and from there saving is a fixed point.
    const QString savedAgain = withValueBack.serialized();
    FUZZ_CHECK(FrontmatterDoc(savedAgain).serialized() == savedAgain, shown(savedAgain));
    return 0;
}
