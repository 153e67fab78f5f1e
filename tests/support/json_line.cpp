/*
 * Turns one line of output into a flat JSON object and looks up its fields by type. Reading
 * refuses broken lines and nested values, so the look-ups meet plain values only. Qt gives an
 * undefined value for a missing key, which is neither text, number nor null, so text, bytes and
 * number fall back to their markers and is_null says false.
 */
#include "tests/support/json_line.h"

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QJsonValue>
#include <algorithm>
#include <limits>

namespace brindle::testing {

std::optional<JsonLine> JsonLine::read(std::string_view line) {
    // A line break inside would have split the object over two lines of the output.
    if (line.find('\n') != line.npos) {
        return std::nullopt;
    }
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(
        QByteArray(line.data(), static_cast<qsizetype>(line.size())), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        return std::nullopt;
    }
    const QJsonObject object = document.object();
    if (std::any_of(object.begin(), object.end(),
                    [](const QJsonValue& value) { return value.isObject() || value.isArray(); })) {
        return std::nullopt;
    }
    return JsonLine(object);
}

bool JsonLine::contains(const char* key) const {
    return object_.contains(QString::fromUtf8(key));
}

std::string JsonLine::text(const char* key) const {
    const QJsonValue value = object_.value(QString::fromUtf8(key));
    return value.isString() ? value.toString().toStdString() : "<none>";
}

std::string JsonLine::bytes(const char* key) const {
    const QJsonValue value = object_.value(QString::fromUtf8(key));
    if (!value.isString()) {
        return "<none>";
    }
    const QString text = value.toString();
    std::string bytes;
    for (qsizetype at = 0; at < text.size(); ++at) {
        const char16_t unit = text[at].unicode();
        // U+DC80 becomes byte 0x80 and U+DCFF byte 0xFF. Only lone surrogates get here: in the
        // pair D83D DC80 the high half takes both units below, and the index then skips the
        // second.
        if (unit >= 0xDC80 && unit <= 0xDCFF) {
            bytes += static_cast<char>(unit - 0xDC00);
            continue;
        }
        // A character, or a surrogate pair as one.
        const qsizetype length = QChar::isHighSurrogate(unit) && at + 1 < text.size() ? 2 : 1;
        bytes += text.mid(at, length).toStdString();
        at += length - 1;
    }
    return bytes;
}

double JsonLine::number(const char* key) const {
    const QJsonValue value = object_.value(QString::fromUtf8(key));
    // NaN equals nothing, itself included, so comparing a missing field with an expected number
    // fails.
    return value.isDouble() ? value.toDouble() : std::numeric_limits<double>::quiet_NaN();
}

bool JsonLine::is_null(const char* key) const {
    return object_.value(QString::fromUtf8(key)).isNull();
}

}  // namespace brindle::testing
