// The maker table: fixed records sorted by prefix, searched by halving.
#include "netdb/oui.h"

#include "netdb/names.h"
#include "runtime/hexdigit.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {
struct OuiEntry {
    uint32_t prefix;  // the three bytes, first in the high byte
    char label[OUI_LABEL_LEN];
};

std::vector<OuiEntry> g_table;

// The field at *p of a CSV line into out (cap bytes, cut to fit), quotes
// undone; *p moves past its comma. False at the end of the line.
bool csv_field(const char** p, char* out, size_t cap)
{
    const char* s = *p;
    if (!*s || *s == '\n' || *s == '\r')
        return false;
    size_t n = 0;
    bool quoted = *s == '"';
    if (quoted)
        s++;
    while (*s && *s != '\n' && *s != '\r') {
        if (quoted && *s == '"') {
            if (s[1] == '"') {
                s++;
            } else {
                quoted = false;
                s++;
                continue;
            }
        } else if (!quoted && *s == ',') {
            break;
        }
        if (n + 1 < cap)
            out[n++] = *s;
        s++;
    }
    out[n] = '\0';
    if (*s == ',')
        s++;
    *p = s;
    return true;
}

bool parse_prefix(const char* t, uint32_t* out)
{
    uint32_t v = 0;
    for (int i = 0; i < 6; i++) {
        int h = hex_digit((unsigned char)t[i]);
        if (h < 0)
            return false;
        v = v << 4 | (uint32_t)h;
    }
    if (t[6] != '\0')
        return false;
    *out = v;
    return true;
}

// One line of the list into e: false for the heading, other registries and
// lines that do not read.
bool parse_line(const char* line, OuiEntry* e)
{
    char reg[16], assign[16], org[256];
    const char* p = line;
    if (!csv_field(&p, reg, sizeof reg) || strcmp(reg, "MA-L") != 0)
        return false;
    if (!csv_field(&p, assign, sizeof assign) || !parse_prefix(assign, &e->prefix))
        return false;
    if (!csv_field(&p, org, sizeof org))
        return false;
    size_t n = strlen(org);
    while (n && org[n - 1] == ' ')
        org[--n] = '\0';
    char name[OUI_LABEL_LEN - 2];
    if (name_set(name, org, n) == 0)
        return false;
    snprintf(e->label, sizeof e->label, "(%s)", name);
    return true;
}
}  // namespace

int oui_load(const char* path)
{
    g_table.clear();
    FILE* f = fopen(path, "re");
    if (!f)
        return -1;
    std::vector<OuiEntry> t;
    char line[1024];
    while (fgets(line, sizeof line, f)) {
        bool whole = strchr(line, '\n') != nullptr;
        OuiEntry e;
        if (parse_line(line, &e))
            t.push_back(e);
        // The rest of an overlong line is not a line of its own.
        while (!whole && fgets(line, sizeof line, f))
            whole = strchr(line, '\n') != nullptr;
    }
    fclose(f);
    std::stable_sort(t.begin(), t.end(), [](const OuiEntry& a, const OuiEntry& b) { return a.prefix < b.prefix; });
    // A prefix listed twice keeps its first maker.
    t.erase(std::unique(t.begin(), t.end(), [](const OuiEntry& a, const OuiEntry& b) { return a.prefix == b.prefix; }),
            t.end());
    t.shrink_to_fit();
    g_table.swap(t);
    return (int)g_table.size();
}

void oui_clear()
{
    g_table.clear();
    g_table.shrink_to_fit();
}

size_t oui_count() { return g_table.size(); }

const char* oui_label(const uint8_t mac[6])
{
    if (mac[0] & 0x01)
        return nullptr;
    if (mac[0] & 0x02)
        return "(random MAC)";
    uint32_t key = (uint32_t)mac[0] << 16 | (uint32_t)mac[1] << 8 | mac[2];
    size_t lo = 0, hi = g_table.size();
    while (lo < hi) {
        size_t mid = lo + (hi - lo) / 2;
        uint32_t p = g_table[mid].prefix;
        if (p == key)
            return g_table[mid].label;
        if (p < key)
            lo = mid + 1;
        else
            hi = mid;
    }
    return nullptr;
}
