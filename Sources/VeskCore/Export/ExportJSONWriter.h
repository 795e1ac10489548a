#pragma once

// A small JSON writer for byte-exact export documents (QJsonDocument can write neither " : " nor two-space
// indents): members sorted by the code points of their names, two-space indentation with one member or
// element per line, " : " between name and value, "/" unescaped, non-ASCII written as UTF-8, empty
// containers as "[]" and "{}", and numbers in the shortest text that reads back as the same double (written
// the way Python's repr writes floats). The layout is that of Python's json.dumps(indent=2, sort_keys=True,
// separators=(',', ' : '), ensure_ascii=False). Pure; any thread.

#include <QByteArray>
#include <QString>

#include <optional>
#include <utility>
#include <vector>

namespace vesk {

struct ExportJSONValue {
    enum class Kind { null, boolean, integer, number, string, array, object };
    Kind kind = Kind::null;
    bool boolean = false;
    qint64 integer = 0;
    double number = 0;
    QString string;
    std::vector<ExportJSONValue> items;
    std::vector<std::pair<QString, ExportJSONValue>> members;

    static ExportJSONValue null() { return {}; }
    static ExportJSONValue fromBool(bool value);
    static ExportJSONValue fromInteger(qint64 value);
    static ExportJSONValue fromDouble(double value);
    static ExportJSONValue fromString(QString value);
    static ExportJSONValue fromOptional(const std::optional<QString>& value);
    static ExportJSONValue array(std::vector<ExportJSONValue> items = {});
    static ExportJSONValue object() { ExportJSONValue v; v.kind = Kind::object; return v; }
    ExportJSONValue& set(QString name, ExportJSONValue value);
};

namespace ExportJSONWriter {
// The UTF-8 text of the value, without a final line break. Absent when a number is not finite (JSON has
// no form for it).
std::optional<QByteArray> write(const ExportJSONValue& value);
// Appends the text of a value that sits `depth` levels deep (its inner lines indented accordingly); false
// when a number is not finite (what was appended is then incomplete).
bool append(QByteArray& out, const ExportJSONValue& value, int depth);
// Appends a JSON string.
void appendString(QByteArray& out, const QString& text);
// A double as Python's repr writes it: shortest round-trip digits, fixed notation with ".0" for exponents
// from -4 to 15, else scientific with a sign and at least two exponent digits.
QByteArray numberText(double value);
} // namespace ExportJSONWriter

} // namespace vesk
