#pragma once

// The About tab: the product's mark, name, version and tagline, links to the maker, its notices, and the
// licence text, which can be expanded in place or copied. The licence is read again, off the GUI thread, each
// time the tab is shown; until that read ends the tab shows what the previous one left. Main thread only.

#include <QWidget>

#include <functional>

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QScrollArea;
class QStackedWidget;

namespace vesk {

class AboutView final : public QWidget {
    Q_OBJECT
public:
    // `loadLicence` runs on the thread pool; default: AboutInfo::loadLicence().
    explicit AboutView(std::function<QString()> loadLicence = {}, QWidget* parent = nullptr);

    const QString& licence() const { return m_licence; }
    bool loaded() const { return m_loaded; }
    bool licenceShown() const { return m_showFullLicence; }
    QPushButton* expandButton() const { return m_expand; }
    QPushButton* copyButton() const { return m_copy; }
    QString versionLine() const;
    // What the licence body shows: "Loading licence…", the text, or the not-found sentence.
    QString licenceBodyText() const;

    static QString notFoundSentence();

Q_SIGNALS:
    void licenceLoaded();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void load();
    void follow();
    void copy();

    std::function<QString()> m_loadLicence;
    QString m_licence;
    bool m_loaded = false;
    bool m_showFullLicence = false;
    bool m_copied = false;
    quint64 m_copies = 0;

    QLabel* m_version = nullptr;
    QWidget* m_licenceBlock = nullptr;
    QStackedWidget* m_body = nullptr;
    QLabel* m_loadingText = nullptr;
    QPlainTextEdit* m_text = nullptr;
    QString m_shownLicence; // what m_text holds, so a reload with the same text lays nothing out again
    QLabel* m_notFound = nullptr;
    QPushButton* m_expand = nullptr;
    QPushButton* m_copy = nullptr;
    QScrollArea* m_scroll = nullptr;
};

} // namespace vesk
