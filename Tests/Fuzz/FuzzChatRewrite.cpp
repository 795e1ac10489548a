// The replacement block of chat rewrites and the placing of note edits: a found block is a piece of the
// reply and removing it leaves exactly the rest; a reply without a block comes back unchanged; an edit
// placed at its recorded position replaces exactly the recorded span, and a whole-note edit is placed only
// on the text it was made from.

#include "FuzzSupport.h"

#include "Brain/ChatRewrite.h"
#include "Brain/NoteEdit.h"
#include "Markdown/UnicodeText.h"

using namespace vesk;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 16384)
        return 0;
    const QString reply = fuzz::textOf(data, size);

    const std::optional<QString> block = ChatRewrite::extract(reply);
    const QString removed = ChatRewrite::removing(reply);
    if (!block) {
        FUZZ_CHECK(removed == reply, reply);
    } else {
        FUZZ_CHECK(ChatRewrite::looksLikeReplacement(reply), reply);
        const qsizetype fence = reply.indexOf(QStringLiteral("```replacement"));
        FUZZ_CHECK(fence >= 0, reply);
        const qsizetype start = reply.indexOf(u'\n', fence) + 1;
        FUZZ_CHECK(QStringView(reply).mid(start).startsWith(*block), reply);
        // The closing fence follows the block after one line break.
        const qsizetype close = start + block->size();
        FUZZ_CHECK(QStringView(reply).mid(close).startsWith(u"\n```"), reply);
        const QString rest = reply.left(fence) + reply.mid(close + 4);
        FUZZ_CHECK(removed == unicode::trimmedWhitespaceAndNewlines(rest), reply);
    }

    // A selection edit of a span of the reply, placed on the unchanged text.
    if (!reply.isEmpty()) {
        const qsizetype at = qsizetype(data[0]) % reply.size();
        const qsizetype length = std::min<qsizetype>(qsizetype(size % 7), reply.size() - at);
        NoteEdit edit;
        edit.isSelectionOnly = true;
        edit.original = reply.mid(at, length);
        edit.replacement = QStringLiteral("R");
        edit.noteTextAtAsk = reply;
        edit.selectionLocation = at;
        const std::optional<QString> placed = edit.applied(reply);
        FUZZ_CHECK(placed && *placed == reply.left(at) + u'R' + reply.mid(at + length), reply);

        NoteEdit whole;
        whole.original = reply;
        whole.replacement = QStringLiteral("new");
        FUZZ_CHECK(whole.applied(reply) == QStringLiteral("new"), reply);
        FUZZ_CHECK(!whole.applied(reply + u'x'), reply);
    }
    return 0;
}
