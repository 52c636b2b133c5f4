# Debian packages the agent needs to build and run, and those its tests add.
AGENT_PACKAGES="cmake ninja-build g++ pkg-config libpcap-dev libssl-dev zlib1g-dev libx11-dev iproute2"
TEST_PACKAGES="libgtest-dev libbenchmark-dev python3 python3-pytest python3-scapy ethtool procps tcpdump tcpreplay nmap hping3 dsniff dnsmasq samba udhcpc iputils-ping chromium nodejs curl python3-pytest-xdist xvfb bind9-dnsutils prometheus wrk nginx-light"
# The desktop companion tarvik-tray, and the X display with a tray its tests use.
AGENT_PACKAGES="$AGENT_PACKAGES qt6-base-dev qt6-qpa-plugins"
TEST_PACKAGES="$TEST_PACKAGES trayer xdotool x11-apps x11-utils"
# The makers of network cards by their address prefix; a real mDNS responder for the tests.
AGENT_PACKAGES="$AGENT_PACKAGES ieee-data"
TEST_PACKAGES="$TEST_PACKAGES avahi-daemon avahi-utils"
# Alerts by mail; a real SMTP server for their tests.
AGENT_PACKAGES="$AGENT_PACKAGES libcurl4-openssl-dev"
TEST_PACKAGES="$TEST_PACKAGES python3-aiosmtpd"

install_packages() {
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq
    # shellcheck disable=SC2086
    apt-get install -y -qq --no-install-recommends "$@" >/dev/null
}
