// Words inside unbroken runs of Chinese and Japanese are found, and only where they stand; every other
// script is tokenized exactly as unicode61 alone tokenizes it.

#include "IndexTestSupport.h"

#include <algorithm>
#include <map>

namespace vesk {
namespace {

using testsupport::IndexTest;

// ---- The tokenizer itself ----

struct Token {
    QByteArray text;
    int flags = 0;
    int start = 0;
    int end = 0;
    friend bool operator==(const Token&, const Token&) = default;
    friend std::ostream& operator<<(std::ostream& out, const Token& token)
    {
        return out << '"' << token.text.toStdString() << "\" " << token.flags << ' ' << token.start << '-' << token.end;
    }
};

class Tokenizers {
public:
    Tokenizers()
    {
        sqlite3_open(":memory:", &m_db);
        m_registered = NoteTokenizer::registerOn(m_db);
        sqlite3_stmt* statement = nullptr;
        sqlite3_prepare_v2(m_db, "SELECT fts5(?1)", -1, &statement, nullptr);
        sqlite3_bind_pointer(statement, 1, static_cast<void*>(&m_api), "fts5_api_ptr", nullptr);
        sqlite3_step(statement);
        sqlite3_finalize(statement);
    }
    ~Tokenizers() { sqlite3_close(m_db); }
    Tokenizers(const Tokenizers&) = delete;
    Tokenizers& operator=(const Tokenizers&) = delete;

    bool ready() const { return m_registered && m_api; }

    // The tokens of `text` from the tokenizer `name` made with `arguments`.
    std::vector<Token> tokens(const char* name, std::vector<const char*> arguments, const QByteArray& text, int flags)
    {
        std::vector<Token> out;
        void* context = nullptr;
        fts5_tokenizer tokenizer{};
        EXPECT_EQ(m_api->xFindTokenizer(m_api, name, &context, &tokenizer), SQLITE_OK);
        Fts5Tokenizer* instance = nullptr;
        EXPECT_EQ(tokenizer.xCreate(context, arguments.data(), int(arguments.size()), &instance), SQLITE_OK);
        const auto collect = [](void* sink, int tokenFlags, const char* token, int size, int start, int end) {
            static_cast<std::vector<Token>*>(sink)->push_back({QByteArray(token, size), tokenFlags, start, end});
            return SQLITE_OK;
        };
        EXPECT_EQ(tokenizer.xTokenize(instance, &out, flags, text.constData(), int(text.size()), collect), SQLITE_OK);
        tokenizer.xDelete(instance);
        return out;
    }
    std::vector<Token> note(const QByteArray& text, int flags)
    {
        return tokens(NoteTokenizer::name, {"unicode61", "remove_diacritics", "2"}, text, flags);
    }
    std::vector<Token> unicode61(const QByteArray& text, int flags)
    {
        return tokens("unicode61", {"remove_diacritics", "2"}, text, flags);
    }

private:
    sqlite3* m_db = nullptr;
    fts5_api* m_api = nullptr;
    bool m_registered = false;
};

const std::vector<int>& everyMode()
{
    static const std::vector<int> modes = {FTS5_TOKENIZE_DOCUMENT, FTS5_TOKENIZE_QUERY,
                                           FTS5_TOKENIZE_QUERY | FTS5_TOKENIZE_PREFIX, FTS5_TOKENIZE_AUX};
    return modes;
}

TEST(NoteTokenizer, OtherScriptsGiveUnicode61sTokensByteForByte)
{
    Tokenizers tokenizers;
    ASSERT_TRUE(tokenizers.ready());
    const std::vector<std::pair<const char*, QByteArray>> texts = {
        {"empty", ""},
        {"Latin with diacritics", "Crème brûlée à la carte \xe2\x80\x94 naïve façade, ÆØÅ Straße, e\xcc\x81t\xc3\xa9"},
        {"Cyrillic", "Привет, мир! Ёжик в тумане; ПРОВЕРКА-текста"},
        {"Greek", "Καλημέρα κόσμε, ΆΈΉ ώ"},
        {"Arabic and Hebrew", "مرحبا بالعالم \xd7\xa9\xd7\x9c\xd7\x95\xd7\x9d"},
        {"Devanagari and Thai", "नमस्ते दुनिया สวัสดีชาวโลก"},
        {"Hangul", "안녕하세요 세계, 한국어 문장입니다."},
        {"symbols and emoji", "C++ \xe2\x86\x92 x\xc2\xb2 \xc2\xbd \xe2\x91\xa0 \xf0\x9f\x8e\x89party\xf0\x9f\x8e\x89 #tag_1 a.b:c"},
        {"full-width Latin and digits", "\xef\xbc\xa1\xef\xbc\xa2\xef\xbc\xa3\xef\xbc\x91\xef\xbc\x92 abc"},
        {"CJK punctuation and radicals only", "\xe3\x80\x81\xe3\x80\x82\xe3\x80\x8c\xe3\x80\x8d \xe2\xbc\x80 \xe3\x80\x80x"},
        {"malformed UTF-8", "\xff\xfe abc \xe3\x81 d\xc3 \xf0\x9f"},
        {"control characters", QByteArray("a\x01" "b\x00" "c\td\ne", 10)},
    };
    for (const auto& [name, text] : texts)
        for (const int flags : everyMode()) {
            SCOPED_TRACE(std::string(name) + " flags " + std::to_string(flags));
            EXPECT_EQ(tokenizers.note(text, flags), tokenizers.unicode61(text, flags));
        }
}

TEST(NoteTokenizer, RunsOfHanAndKanaSplitIntoCharactersAndPairs)
{
    Tokenizers tokenizers;
    ASSERT_TRUE(tokenizers.ready());
    const auto unigram = [](const char* character, int start, int end) {
        return Token{QByteArray("\x01") + character, 0, start, end};
    };
    const auto bigram = [](const char* pair, int flags, int start, int end) { return Token{pair, flags, start, end}; };
    constexpr int colocated = FTS5_TOKEN_COLOCATED;

    // A document holds each character at its own position, with the pair it starts beside it.
    EXPECT_EQ(tokenizers.note("数据库", FTS5_TOKENIZE_DOCUMENT),
              (std::vector<Token>{unigram("数", 0, 3), bigram("数据", colocated, 0, 6), unigram("据", 3, 6),
                                  bigram("据库", colocated, 3, 9), unigram("库", 6, 9)}));
    // A query is its pairs and then its last character, one position each.
    for (const int flags : {FTS5_TOKENIZE_QUERY, FTS5_TOKENIZE_QUERY | FTS5_TOKENIZE_PREFIX})
        EXPECT_EQ(tokenizers.note("数据库", flags),
                  (std::vector<Token>{bigram("数据", 0, 0, 6), bigram("据库", 0, 3, 9), unigram("库", 6, 9)}));
    EXPECT_EQ(tokenizers.note("库", FTS5_TOKENIZE_QUERY), (std::vector<Token>{unigram("库", 0, 3)}));

    // Latin around and inside a run keeps unicode61's folding; punctuation ends a run.
    EXPECT_EQ(tokenizers.note("Git命令、OK", FTS5_TOKENIZE_QUERY),
              (std::vector<Token>{{"git", 0, 0, 3}, bigram("命令", 0, 3, 9), unigram("令", 6, 9), {"ok", 0, 12, 14}}));
    // Kana, the long-vowel mark and an iteration mark belong to runs; a combining sound mark stays with its
    // character and a variation selector is left out of the token.
    EXPECT_EQ(tokenizers.note("サーバー", FTS5_TOKENIZE_QUERY),
              (std::vector<Token>{bigram("サー", 0, 0, 6), bigram("ーバ", 0, 3, 9), bigram("バー", 0, 6, 12), unigram("ー", 9, 12)}));
    EXPECT_EQ(tokenizers.note("人々", FTS5_TOKENIZE_QUERY), (std::vector<Token>{bigram("人々", 0, 0, 6), unigram("々", 3, 6)}));
    EXPECT_EQ(tokenizers.note("か\xe3\x82\x99き", FTS5_TOKENIZE_QUERY),
              (std::vector<Token>{bigram("か\xe3\x82\x99き", 0, 0, 9), unigram("き", 6, 9)}));
    EXPECT_EQ(tokenizers.note("葛\xef\xb8\x80城", FTS5_TOKENIZE_QUERY),
              (std::vector<Token>{bigram("葛城", 0, 0, 9), unigram("城", 6, 9)}));
}

// ---- Search over a small vault in Chinese (simplified and traditional) and Japanese ----

class CJKSearch : public IndexTest {
protected:
    void SetUp() override
    {
        IndexTest::SetUp();
        add("zh/数据库.md", "# 数据库备份\n我们每天晚上都会备份服务器上的数据库文件，以防止数据丢失。");
        add("zh/网络.md", "# 网络设置\n使用这个命令可以查看当前的网络连接状态和端口信息。");
        add("zh/文件.md", "# 压缩文件\n把多个文件压缩成一个归档，然后上传到远程服务器。");
        add("zh_TW/資料庫.md", "# 資料庫\n這個工具可以匯出資料庫中的所有表格並產生報告。");
        add("zh_TW/目錄.md", "# 目錄\n列出目前目錄下的檔案，包括隱藏的檔案與子目錄。");
        add("ja/設定.md", "# 設定ファイル\nこのコマンドは設定ファイルを読み込んでサーバーを起動します。");
        add("ja/画像.md", "# 画像の変換\n画像を別の形式に変換して、サイズを小さくすることができます。");
        add("ja/検索.md", "# 検索\nディレクトリの中からファイルを検索するには次のコマンドを使います。");
        add("mixed.md", "# Git入门\n用git命令提交代码到GitHub仓库。");
        add("english.md", "# Database backup\nEvery night the database files are copied to the server.");
    }
    void add(const char* relativePath, const char* text) { ASSERT_TRUE(reindex(QString::fromUtf8(relativePath), QString::fromUtf8(text))); }
    SearchEngine engine() { return SearchEngine(std::shared_ptr<NoteIndex>(&index(), [](NoteIndex*) {})); }
    QSet<QString> found(const QString& query)
    {
        QSet<QString> paths;
        for (const SearchHit& hit : engine().keyword(query, 50))
            paths.insert(hit.notePath);
        return paths;
    }
};

TEST_F(CJKSearch, RecallAndPrecisionPerLanguage)
{
    struct Case {
        const char* language;
        const char* query;
        QSet<QString> expected; // exactly the notes holding the query's characters in a row
    };
    const std::vector<Case> cases = {
        {"zh", "数据库", {"zh/数据库.md"}},
        {"zh", "服务器", {"zh/数据库.md", "zh/文件.md"}},
        {"zh", "文件", {"zh/数据库.md", "zh/文件.md"}},
        {"zh", "端口", {"zh/网络.md"}},
        {"zh", "丢失", {"zh/数据库.md"}},
        {"zh", "压缩", {"zh/文件.md"}},
        {"zh", "设置", {"zh/网络.md"}},
        {"zh", "仓库", {"mixed.md"}},
        {"zh", "库", {"zh/数据库.md", "mixed.md"}},
        {"zh", "数据库文件", {"zh/数据库.md"}},
        {"zh", "\"备份服务器\"", {"zh/数据库.md"}},
        {"zh", "网络 端口", {"zh/网络.md"}},
        {"zh_TW", "資料庫", {"zh_TW/資料庫.md"}},
        {"zh_TW", "檔案", {"zh_TW/目錄.md"}},
        {"zh_TW", "報告", {"zh_TW/資料庫.md"}},
        {"zh_TW", "子目錄", {"zh_TW/目錄.md"}},
        {"zh_TW", "目錄", {"zh_TW/目錄.md"}},
        {"zh_TW", "表格", {"zh_TW/資料庫.md"}},
        {"ja", "ファイル", {"ja/設定.md", "ja/検索.md"}},
        {"ja", "設定", {"ja/設定.md"}},
        {"ja", "変換", {"ja/画像.md"}},
        {"ja", "サーバー", {"ja/設定.md"}},
        {"ja", "起動", {"ja/設定.md"}},
        {"ja", "画像", {"ja/画像.md"}},
        {"ja", "コマンド", {"ja/設定.md", "ja/検索.md"}},
        {"ja", "ディレクトリ", {"ja/検索.md"}},
        {"mixed", "git", {"mixed.md"}},
        {"mixed", "github", {"mixed.md"}},
        // Queries whose characters stand in the notes, but never in this order: no note holds them.
        {"zh", "数据仓库", {}},
        {"zh", "库存", {}},
        {"zh", "文件夹", {}},
        {"zh_TW", "資料夾", {}},
        {"ja", "ファイル名", {}},
        {"ja", "変換器", {}},
        {"ja", "バーサ", {}},
    };
    // Per language: notes expected and found, and wrong notes found.
    std::map<std::string, std::pair<int, int>> recall;
    std::map<std::string, int> wrong;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query);
        const QSet<QString> hits = found(QString::fromUtf8(c.query));
        EXPECT_EQ(hits, c.expected);
        auto& [expected, hit] = recall[c.language];
        expected += int(c.expected.size());
        hit += int((hits & c.expected).size());
        wrong[c.language] += int((hits - c.expected).size());
    }
    for (const auto& [language, counts] : recall) {
        SCOPED_TRACE(language);
        EXPECT_GE(double(counts.second) / double(counts.first), 0.95) << counts.second << " of " << counts.first;
        EXPECT_EQ(wrong[language], 0);
    }
    // Latin searches are as before, beside the CJK notes.
    EXPECT_EQ(found(QStringLiteral("datab")), QSet<QString>{QStringLiteral("english.md")});
}

TEST_F(CJKSearch, APhraseInsideUnbrokenTextIsHighlightedWhole)
{
    // Every character is a token, so the snippet's window of 14 tokens is 14 characters: it must grow to
    // hold the phrase wherever the phrase stands, rather than end (or, for a phrase longer than the window,
    // start) inside it.
    const QString filler = QString::fromUtf8("我们最新版本的下载客户端现在能够很好地运行在各种不同的电脑上面");
    const QString after = QString::fromUtf8("，包括常见的加密连接。");
    struct Case {
        const char* phrase;
        int before; // characters of unbroken text before the phrase
    };
    const std::vector<Case> cases = {
        {"支持大多数协议", 0},  {"支持大多数协议", 5},  {"支持大多数协议", 8},  {"支持大多数协议", 10},
        {"支持大多数协议", 12}, {"支持大多数协议", 13}, {"支持大多数协议", 20},
        {"支持大多数协议和常见的文件传输方式以及加密", 3},
        {"支持大多数协议和常见的文件传输方式以及加密", 25},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const QString phrase = QString::fromUtf8(cases[i].phrase);
        const QString path = QStringLiteral("cut/%1.md").arg(i);
        SCOPED_TRACE(path.toStdString() + " " + std::to_string(cases[i].before));
        ASSERT_TRUE(reindex(path, filler.left(cases[i].before) + phrase + after));
        for (const QString& query : {phrase, u'"' + phrase + u'"'}) {
            const std::vector<SearchHit> hits = engine().keyword(query, 50);
            const auto hit = std::find_if(hits.begin(), hits.end(), [&](const SearchHit& h) { return h.notePath == path; });
            ASSERT_NE(hit, hits.end());
            ASSERT_EQ(hit->matchRanges.size(), 1u) << hit->snippet.toStdString();
            const HighlightRange range = hit->matchRanges.front();
            EXPECT_EQ(hit->snippet.mid(range.start, range.end - range.start), phrase) << hit->snippet.toStdString();
        }
    }
}

TEST_F(CJKSearch, HighlightsCoverTheWordAndAnExactTitleComesFirst)
{
    for (const char* word : {"数据库", "ファイル", "檔案", "库"}) {
        SCOPED_TRACE(word);
        const QString query = QString::fromUtf8(word);
        const std::vector<SearchHit> hits = engine().keyword(query, 50);
        ASSERT_FALSE(hits.empty());
        for (const SearchHit& hit : hits) {
            if (hit.matchRanges.empty())
                continue;
            // Each character is a token, and the snippet's window grows to hold the word when it would cut it.
            for (const HighlightRange& range : hit.matchRanges) {
                const QString marked = hit.snippet.mid(range.start, range.end - range.start);
                EXPECT_EQ(marked, query) << hit.snippet.toStdString() << " " << range.start << "-" << range.end;
            }
        }
    }
    // The ranking and the snippets are FTS5's own over these tokens too.
    for (const char* match : {"\"数据库\"*", "\"ファイル\"*", "\"库\"*", "\"檔案\"", "git* \"命令\"*"}) {
        SCOPED_TRACE(match);
        int rows = 0;
        index().query(QStringLiteral("SELECT notes_fts.rowid, bm25(notes_fts, 8.0, 1.0), vesk_bm25(notes_fts, 8.0, 1.0), "
                                     "snippet(notes_fts, 1, '[', ']', '...', 4), vesk_snippet(notes_fts, 1, '[', ']', '...', 4) "
                                     "FROM notes_fts WHERE notes_fts MATCH ?"),
                      {SQLValue::text(QString::fromUtf8(match))}, [&](const Row& row) {
                          ++rows;
                          EXPECT_EQ(row.real(1), row.real(2)) << "rowid " << row.integer(0);
                          EXPECT_EQ(row.text(3), row.text(4)) << "rowid " << row.integer(0);
                      });
        EXPECT_GT(rows, 0);
    }
    // The note titled "資料庫" is found by its title's exact words before notes that merely hold them.
    add("zh_TW/說明.md", "# 匯出資料庫的說明\n資料庫、資料庫、資料庫：匯出資料庫的步驟。");
    const std::vector<SearchHit> hits = engine().keyword(QString::fromUtf8("資料庫"), 50);
    ASSERT_EQ(hits.size(), 2u);
    EXPECT_EQ(hits.front().notePath, QStringLiteral("zh_TW/資料庫.md"));
}

} // namespace
} // namespace vesk
