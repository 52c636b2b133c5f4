"""The network database as the running agent shows it: the placeholder IP
host made at start-up, and the console listings of empty tables."""

import re


def test_fresh_tables_hold_only_the_placeholder(start_agent):
    a = start_agent()
    inlist = a.console("inlist")
    assert inlist[0] == "  IP  - conns - iface - name"
    assert len(inlist) == 2 and inlist[1].startswith("0.0.0.0 - 0 - 0 - "), inlist
    # The tables are sized to their default limits; the placeholder's bucket depends on the start's key.
    load = a.console("hashload ip")
    assert load[0] == "Hash distribution:" and re.fullmatch(r"IP hosts table \(16384 buckets\) \d+\[1\],", load[1]), load
    assert a.console("h hosts") == ["Hash distribution:", "hosts table (4096 buckets) No items in hash table"]
    assert a.console("hashload") == ["usage: hashload [hosts|ip|conns|virus]"]
    assert a.console("nodes") == ["No computers found on the network yet."]
    assert a.console("conns") == ["IP Addresses        ports       remote bytes  local bytes   state",
                                  "No Connections detected"]
