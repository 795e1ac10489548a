#pragma once

#include <QUrl>

namespace vesk {

// Whether a link in an assistant's answer may be opened. Answers are model output, and notes or saved pages
// can steer what a model writes, so only web pages and mail addresses open: a file:, a custom scheme or a
// relative address does nothing when clicked.
bool isOpenableAnswerLink(const QUrl& url);

} // namespace vesk
