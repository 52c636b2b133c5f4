// IEEE 802.1Q VLAN tags (one tag, or two as IEEE 802.1ad "QinQ" stacks them):
// the decoder steps over them to the type they carry and counts the frame
// under its VLAN (the outer tag's identifier).
#pragma once
#include <cstdint>

#include "analysis/bytes.h"

constexpr uint16_t ETHERTYPE_VLAN = 0x8100;   // 802.1Q customer tag
constexpr uint16_t ETHERTYPE_QINQ = 0x88A8;   // 802.1ad service tag
constexpr uint16_t ETHERTYPE_QINQ_OLD = 0x9100;  // the service tag before 802.1ad
constexpr uint32_t VLAN_TAG_LEN = 4;
constexpr int VLAN_MAX_TAGS = 2;
constexpr int VLAN_SLOTS = 16;  // VLANs counted one by one per interface; the rest together

inline bool vlan_tagged(uint16_t type)
{
    return type == ETHERTYPE_VLAN || type == ETHERTYPE_QINQ || type == ETHERTYPE_QINQ_OLD;
}

// Steps over the tags of a frame whose type field holds a tag type: *type
// becomes the type they carry and *hlen the offset of its payload; the frame
// is counted under the outer tag's VLAN. False (counted) when the tags are
// cut short or more than two are stacked.
bool vlan_untag(int iface, Bytes frame, uint16_t* type, uint32_t* hlen);

// Frames of VLAN vid counted on iface (vid VLAN_OTHER: those beyond the slots).
constexpr uint16_t VLAN_OTHER = 0xFFFF;
uint32_t vlan_frames(int iface, uint16_t vid);
// Tagged frames refused: cut short in their tags, or more than two tags.
uint32_t vlan_refused(int iface);
void vlan_reset();

// The console command "vlans": the counts of each interface that has any.
int cmd_vlans(void* ctx, const char* args);
