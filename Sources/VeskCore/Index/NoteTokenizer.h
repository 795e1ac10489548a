#pragma once

// The tokenizer of the notes' full-text table: FTS5's unicode61 for every script that separates its words,
// and overlapping pairs of characters for runs of Chinese and Japanese, which do not.
//
// unicode61 ends a token only at a space or punctuation, so a sentence of Han, Hiragana or Katakana is one
// token and a word inside it can never be found. Such a run is indexed character by character instead: at
// each position the character itself (a unigram, marked by a leading 0x01 byte so that no other token
// starts with the same bytes) and, at the same position, the pair it forms with the next character of the
// run (a bigram). A query splits the same run into its bigrams followed by the unigram of its last
// character, one position each, which matches the text exactly where the query's characters stand in a
// row:
//   text  "数据库很大"  positions 数 据 库 很 大 (each also holding 数据, 据库, 库很, 很大)
//   query "数据库"      数据 据库 库  -> a phrase of three tokens, found at positions 0-2
// So a query of n characters is a phrase of n tokens, a title of n characters has n tokens (the exact-title
// rule compares the two), highlights cover exactly the matched characters (each position's offsets are
// its own character's), and a query's prefix star, which FTS5 puts on the last token, expands over the one
// marked unigram instead of every bigram that starts with the same character.
//
// Every text outside those runs goes to unicode61 unchanged (with its arguments, such as "remove_diacritics
// 2"), in pieces cut at the runs; a text with no Chinese or Japanese character is handed over whole, so its
// tokens, offsets and positions are byte for byte what unicode61 alone gives.
//
// A run is made of characters whose script (with script extensions) is Han, Hiragana or Katakana and whose
// general category is a letter or a number; a combining mark after such a character stays with it, and a
// variation selector is left out of the token's text. Punctuation, Hangul, and full-width Latin letters
// and digits are not part of any run.

struct sqlite3;

namespace vesk::NoteTokenizer {

// The name it is registered under; a table names it followed by unicode61 and its arguments.
inline constexpr const char* name = "vesk_cjk";

// Registers the tokenizer on the connection; false when the connection has no FTS5. Every connection that
// reads or writes a table made with it must register it first (SQLite refuses the table otherwise).
bool registerOn(sqlite3* db);

} // namespace vesk::NoteTokenizer
