// The shared key of the peer announcements as a setting of the parameters file.
#pragma once

void peers_params_register();
