#pragma once

// cmark-gfm's C interface with the parts of its core extensions the program uses. Debian 12 ships the
// extensions' library (libcmark-gfm-extensions) without its header, so the few functions and node types
// taken from it are declared here, as that library exports them (cmark-gfm 0.29.0.gfm.6).

#include <cmark-gfm.h>

extern "C" {
cmark_syntax_extension* cmark_find_syntax_extension(const char* name);
int cmark_parser_attach_syntax_extension(cmark_parser* parser, cmark_syntax_extension* extension);
void cmark_gfm_core_extensions_ensure_registered(void);
uint16_t cmark_gfm_extensions_get_table_columns(cmark_node* node);
uint8_t* cmark_gfm_extensions_get_table_alignments(cmark_node* node);
int cmark_gfm_extensions_get_table_row_is_header(cmark_node* node);
bool cmark_gfm_extensions_get_tasklist_item_checked(cmark_node* node);
extern cmark_node_type CMARK_NODE_TABLE;
extern cmark_node_type CMARK_NODE_TABLE_ROW;
extern cmark_node_type CMARK_NODE_TABLE_CELL;
extern cmark_node_type CMARK_NODE_STRIKETHROUGH;
}
