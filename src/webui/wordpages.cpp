// The content words page: the list of words with their weights, the chosen
// word's cells, and the forms that add a word, change or delete one, and
// switch content scanning on or off.
#include "webui/wordpages.h"

#include "config/params.h"
#include "policy/blocklist.h"
#include "policy/blockset.h"
#include "policy/community.h"
#include "rorez/forms.h"
#include "runtime/heap.h"
#include "runtime/lock.h"
#include "runtime/result.h"
#include "runtime/trace.h"
#include "webui/blockcells.h"
#include "webui/listsave.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {
constexpr int WORDS_PER_ROW = 5;

// The word of any community; the caller holds the index lock.
BlockWord* find_word(const char* text)
{
    for (Community* c = communities; c; c = c->next)
        if (BlockWord* w = set_findword(&blocklists, text, c))
            return w;
    return nullptr;
}

// "X" for a word that blocks by itself, else its number.
const char* weight_text(const BlockWord* w, char* buf, size_t len)
{
    if (w->weight == WORD_BLOCKS)
        return "X";
    snprintf(buf, len, "%d", (int)w->weight);
    return buf;
}

struct Collect {
    BlockWord** words;
    size_t n, cap;
};

// The words of the community the lists show; every community's when none
// is selected.
bool shown(const BlockEntry* e) { return !liststate.community || e->bi.community == liststate.community; }

void count_word(BlockEntry* e, void* ctx, int)
{
    if (shown(e))
        static_cast<Collect*>(ctx)->cap++;
}

void take_word(BlockEntry* e, void* ctx, int)
{
    Collect* c = static_cast<Collect*>(ctx);
    if (shown(e) && c->n < c->cap)
        c->words[c->n++] = static_cast<BlockWord*>(e);
}

void word_row(WebSession* s, const BlockWord* w)
{
    char weight[16];
    const char* wt = weight_text(w, weight, sizeof weight);
    // The word goes into a script string inside an attribute: escaped for
    // the script, then for the attribute.
    char js[WORD_MAX * 6 + 1];
    wi_js_escape(js, sizeof js, w->word);
    wi_putstring(s, "<td bgcolor=#FFFFFF >&nbsp;</td><td><a href=\"foo.htm\" onClick=\"clickword('");
    wi_puthtml(s, js);
    wi_printf(s, "', '%s')\" >", wt);
    wi_puthtml(s, w->word);
    wi_putstring(s, "</a></td>");
    if (w->weight == WORD_BLOCKS)
        wi_putstring(s, "<td title=\"Any page containing this word is blocked\">X</td>\n");
    else
        wi_printf(s, "<td title=\"range: 1-10\">%d</td>\n", (int)w->weight);
}
}  // namespace

int listwords_ssi(WebSession* s, OpenFile*)
{
    LockHold lk(lk_blockindex);
    Collect c{nullptr, 0, 0};
    blocklist_walk(BK_WORD, count_word, &c);
    if (c.cap == 0)
        return 0;
    c.words = static_cast<BlockWord**>(heap_alloc(c.cap * sizeof(BlockWord*)));
    if (!c.words) {
        trap();
        return RC_FAILED;
    }
    blocklist_walk(BK_WORD, take_word, &c);
    std::sort(c.words, c.words + c.n,
              [](const BlockWord* a, const BlockWord* b) { return strcmp(a->word, b->word) < 0; });
    bool tint = true;
    for (size_t i = 0; i < c.n; i++) {
        word_row(s, c.words[i]);
        if ((i + 1) % WORDS_PER_ROW == 0) {
            wi_printf(s, "</tr><tr class=\"%s\" >", tint ? "blockingtint" : "blanktint");
            tint = !tint;
        }
    }
    heap_free(c.words);
    return 0;
}

int worddata_ssi(WebSession* s, OpenFile*)
{
    const char* arg = wi_formstring(s, "arg");
    if (!arg || arg[0] != 'w') {
        trap();
        return RC_FAILED;
    }
    const char* word = wi_formstring(s, "thisword");
    if (!word)
        return 0;
    if (strcmp(arg, "word") == 0) {
        wi_puthtml(s, word);
    } else if (strcmp(arg, "weight") == 0) {
        LockHold lk(lk_blockindex);
        if (BlockWord* w = find_word(word)) {
            char buf[16];
            wi_putstring(s, weight_text(w, buf, sizeof buf));
        }
    } else {
        trap();
        return RC_FAILED;
    }
    return 0;
}

const char* addword_cgi(WebSession* s)
{
    const char* word = wi_formstring(s, "add_word");
    if (!word)
        return "bad add_word";
    long weight;
    if (wi_formint(s, "add_weight", &weight) != 0)
        return "bad add_weight";
    {
        LockHold lk(lk_blockindex);
        BlockWord* w = new_word(word, community_local());
        if (!w)
            return "Word is already in database";
        w->weight = (int32_t)weight;
    }
    wi_redirect(s, "content.htm");
    return nullptr;
}

const char* editword_cgi(WebSession* s)
{
    if (wi_formstring(s, "cc_toggle")) {
        params.config_flags ^= CF_CONTENT_SCAN;
        if (params_save(PARAMS_FILE) != 0)
            return setting_not_saved();
        wi_redirect(s, "content.htm");
        return nullptr;
    }
    const char* word = wi_formstring(s, "thisword");
    if (!word)
        return "bad editword";
    const char* op = wi_formstring(s, "opcode");
    if (!op || (op[0] != 's' && op[0] != 'w'))
        return "bad opcode";
    int32_t weight = 0;
    if (op[0] == 's') {
        const char* v = wi_formstring(s, "weight");
        long n;
        if (v && (v[0] == 'X' || v[0] == 'x'))
            weight = WORD_BLOCKS;
        else if (wi_formint(s, "weight", &n) == 0)
            weight = (int32_t)n;
        else
            return "Weight value not set";
    }
    {
        LockHold lk(lk_blockindex);
        BlockWord* w = find_word(word);
        if (!w)
            return "Content word database error";
        if (op[0] == 's') {
            w->weight = weight;
            community_changed();
        } else {
            tv_delword(w);
        }
    }
    wi_redirect(s, "content.htm");
    return nullptr;
}
