# Debian packages the agent needs to build and run, and those its tests add.
AGENT_PACKAGES="cmake ninja-build g++ pkg-config libpcap-dev libssl-dev zlib1g-dev iproute2"
TEST_PACKAGES="libgtest-dev libbenchmark-dev python3 python3-pytest python3-scapy ethtool procps tcpdump tcpreplay nmap hping3 dnsmasq samba udhcpc iputils-ping chromium nodejs curl python3-pytest-xdist wrk nginx-light"

install_packages() {
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq
    # shellcheck disable=SC2086
    apt-get install -y -qq --no-install-recommends "$@" >/dev/null
}
