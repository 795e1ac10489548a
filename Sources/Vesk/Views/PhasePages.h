#pragma once

// The pages a pane shows while its file is not on screen yet or cannot be shown: secondary labels, the
// "Downloading from the sync service…" page with its busy bar, and the content-unavailable notice with its
// "Try Again" button. Shared by the note pane and the document panes so each phase looks the same in all.
// Main thread only.

class QLabel;
class QPushButton;
class QString;
class QWidget;

namespace vesk::phasepages {

// A label in the placeholder colour, plain text; a caption is drawn at 85 % of the font's size.
QLabel* secondaryLabel(const QString& text, QWidget* parent, bool caption = false);

// A page that paints the base colour, as the text views beside it do.
QWidget* filledPage(QWidget* parent);

// A busy bar over "Downloading from the sync service…" and a caption naming the file (`name`, which may be
// changed later through the label returned in `nameLabel` when it is given). `filled` paints the base colour.
QWidget* downloadingPage(QWidget* parent, const QString& name, bool filled, QLabel** nameLabel = nullptr);

// A warning symbol, the bold `title`, a description (empty here: the caller sets it, as written) and a
// "Try Again" button, centred on a filled page.
QWidget* unavailablePage(QWidget* parent, const QString& title, QLabel** description, QPushButton** tryAgain);

} // namespace vesk::phasepages
