// The peer announcements as the housekeeping drives them. Not built yet.
#pragma once

void peer_timer();  // the peer announcement timer; does nothing yet
