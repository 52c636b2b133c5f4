// Content word scoring: counts the words of a page's text, weights the
// listed words (more when they stand close together) and blocks the server
// of a page that is dense enough in them or holds a word that blocks alone.
#include "policy/content.h"

#include "alerts/alerts.h"
#include "config/params.h"
#include "policy/blocklist.h"
#include "policy/blockset.h"
#include "policy/cdbrecord.h"
#include "runtime/addrtext.h"
#include "runtime/lock.h"

#include <cstdio>
#include <cstring>

namespace {
constexpr int MIN_CHUNK = 4;          // shorter chunks are not scored
constexpr int32_t MIN_WORDS = 20;     // a page must have more words than this to block by score
constexpr int64_t DENSITY = 5;        // blocks when words < DENSITY * score
constexpr int64_t NEAR_DISTANCE = 5;  // listed words closer than this earn more
constexpr int WORDS_PER_TEXT = 4;     // entries of one word (one per community)

bool word_char(char c) { return (unsigned char)c >= 'A' && (unsigned char)c <= 'z'; }

// The next word character at or after pos; the text of a tag, from "<" to
// the next ">", is no word. len when there is none.
int skip_gap(const char* text, int len, int pos)
{
    while (pos < len && !word_char(text[pos])) {
        if (text[pos] == '<') {
            while (pos < len && text[pos] != '>')
                pos++;
        }
        pos++;
    }
    return pos < len ? pos : len;
}

int32_t clamp32(int64_t v) { return v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : (int32_t)v; }

// A listed word right after the previous one counts 32 times its weight
// (64 for the first word of the text), one five or more words away twice.
int64_t bonus(int64_t distance)
{
    if (distance < 0)
        distance = 0;  // counts handed in out of order
    return distance > NEAR_DISTANCE ? 2 : (int64_t)1 << (6 - distance);
}

// The first listed entry of the word that does not let it pass, or none.
BlockWord* listed_word(const char* text, int len)
{
    BlockWord* found[WORDS_PER_TEXT];
    int n = tv_findword(text, (size_t)len, found, WORDS_PER_TEXT);
    for (int i = 0; i < n; i++) {
        if (tv_blockstate(&found[i]->bi) == 0)
            return found[i];
    }
    return nullptr;
}

template <typename T> T* local_member(T* primary, Community* c)
{
    return primary ? static_cast<T*>(chain_member(primary, c)) : nullptr;
}

BlockedIp* local_ip(uint32_t addr, Community* c)
{
    lock_enter(lk_blockindex);
    BlockedIp* ip = local_member(set_findip(&blocklists, addr), c);
    lock_leave(lk_blockindex);
    return ip;
}

BlockedName* local_name(const char* name, Community* c)
{
    lock_enter(lk_blockindex);
    BlockedName* n = local_member(set_findname(&blocklists, name), c);
    lock_leave(lk_blockindex);
    return n;
}

// The host part of a page address: after "://", up to "/", "?" or the first
// character at or below blank. 0 when it is empty or too long for a name.
size_t url_host(const char* url, char* host, size_t size)
{
    const char* p = strstr(url, "://");
    p = p ? p + 3 : url;
    size_t n = 0;
    while ((unsigned char)p[n] > ' ' && p[n] != '/' && p[n] != '?')
        n++;
    if (n == 0 || n >= size)
        return 0;
    memcpy(host, p, n);
    host[n] = '\0';
    return n;
}

// The page's server name takes the state of its address and lists it.
void block_name(const char* url, BlockedIp* ip, Community* c)
{
    char host[NAME_MAX_LEN + 1];
    if (url_host(url, host, sizeof host) == 0)
        return;
    // A page asked for by address has no server name: a name entry of the
    // dotted text would read back from the community file as a second entry
    // for the same address, and the file would no longer load.
    uint32_t addr;
    if (!cdb_dotted(host, &addr))
        return;
    BlockedName* n = local_name(host, c);
    if (!n)
        n = tv_newname(host, c);
    if (!n)
        n = local_name(host, c);  // added by another thread in between
    if (!n)
        return;
    tv_setreason(n, ip->bi.reason);
    n->bi.status = (n->bi.status & ~BS_WHITELIST) | (ip->bi.status & BS_WHITELIST);
    n->bi.timer = ip->bi.timer;
    tv_linkip(n, ip);  // an address of another name stays with it
    community_changed();
}
}  // namespace

int content_scan(WordScore* ws, const char* text, int len)
{
    if (!ws || !text || len < MIN_CHUNK || !(params.config_flags & CF_CONTENT_SCAN))
        return 0;
    // 64 bits cannot overflow within one chunk; the results are clamped.
    int64_t words = ws->words;
    int64_t last = ws->lastscored;
    int64_t score = ws->score;
    int blocked = 0;
    for (int pos = skip_gap(text, len, 0); pos < len;) {
        BlockWord* w = listed_word(text + pos, len - pos);
        if (w) {
            w->uses++;
            if (w->weight == WORD_BLOCKS) {
                blocked = 1;
                break;
            }
            score += (int64_t)w->weight * bonus(words - last);
            last = words;
        }
        words++;
        while (pos < len && word_char(text[pos]))
            pos++;
        pos = skip_gap(text, len, pos);
    }
    ws->words = clamp32(words);
    ws->lastscored = clamp32(last);
    ws->score = clamp32(score);
    if (!blocked && words > MIN_WORDS && words < DENSITY * score)
        blocked = 1;
    return blocked;
}

BlockedIp* content_block(uint32_t remote_addr, const char* url, const WordScore* ws)
{
    Community* c = community_local();
    BlockInfo bi{};
    bi.reason = reason_content();
    bi.status = BK_IPADDR;
    // An address already listed keeps its entry and state, now for its
    // content.
    BlockedIp* ip = local_ip(remote_addr, c);
    if (!ip)
        ip = tv_newip(remote_addr, &bi, BO_RUN, c);
    if (!ip)
        ip = local_ip(remote_addr, c);  // added by another thread in between
    if (ip && ip->bi.reason != reason_content())
        tv_setreason(ip, reason_content());
    bool has_url = url && url[0];
    tv_log(LOG_BLOCKLOG, "page \"%s\" blocked, due to content, score:%d words:%d\n",
           has_url ? url : ip_text(remote_addr).s, ws ? ws->score : 0, ws ? ws->words : 0);
    if (ip && has_url)
        block_name(url, ip, c);
    return ip;
}
