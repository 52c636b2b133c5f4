// The reason table: why an entry blocks.
#pragma once
#include <cstdint>

struct Reason {
    int id;
    const char* name;
};

constexpr int REASON_COUNT = 10;
extern const Reason reasons[REASON_COUNT];  // in the order the pages show them

// Case-insensitive; the name ends at a carriage return. An absent name gives
// "Other"; a name that is not in the table records a trap and gives "Other".
// For the community file, which the agent writes itself.
const Reason* reason_byname(const char* name);
// The same for a name from the browser: one not in the table gives "Other"
// without a trap.
const Reason* reason_or_other(const char* name);
const Reason* reason_byid(int id);  // none when no row has the id
const Reason* reason_other();
const Reason* reason_content();

// ANDed with a reason's id by the address check: an entry blocks only when
// the result is not 0. All bits set; nothing changes it.
extern const uint32_t reason_mask;
