"""The block lists and the local community file: an agent started with a
"local.cdb" lists its entries and writes the file back as it read it; a
damaged file is reported and changes nothing (one found at start is kept
aside); the lists survive a restart."""

import subprocess

from conftest import wait_for_file

RECORDS = [
    "type: DomainName\r\ndomain_name: ads.example.com\r\nStatus: Blocked\r\nReason: Ads\r\n",
    "type: IPAddress\r\nip_address: 192.0.2.9\r\ndomain_name: ads.example.com\r\nStatus: Blocked\r\nReason: Ads\r\n",
    "type: IPAddress\r\nip_address: 192.0.2.10\r\ndomain_name: ads.example.com\r\nStatus: Blocked\r\nReason: Ads\r\n",
    "type: IPAddress\r\nip_address: 198.51.100.7\r\nStatus: Whitelist\r\nReason: Spyware\r\n",
    "type: FilePath\r\npattern: *banner*\r\nStatus: Blocked\r\nReason: Popups\r\n",
    "type: Port\r\nport: 6667\r\nprotocol: TCP\r\ndirection: both   \r\nStatus: Blocked\r\nReason: Hacking\r\n",
    "type: Word\r\nword: casino\r\nweight: 4\r\nStatus: Blocked\r\nReason: Content\r\n",
]
HEADER = "revision: 3\r\nrecords: %d\r\n" % len(RECORDS)
# The address index in order, each with the name it belongs to.
LISTED = [("192.0.2.9", "ads.example.com"), ("192.0.2.10", "ads.example.com"), ("198.51.100.7", None)]


def digest_letters(text, tmp_path):
    """md5sum over the record lines, as two letters per byte: the low half
    from 'A', the high half from 'K'."""
    lines = tmp_path / "records.txt"
    lines.write_bytes(text.encode())
    hexdigest = subprocess.run(["md5sum", str(lines)], check=True, capture_output=True,
                               text=True).stdout.split()[0]
    return "".join(chr(ord("A") + (b & 15)) + chr(ord("K") + (b >> 4)) for b in bytes.fromhex(hexdigest))


def community_file(tmp_path):
    digest = digest_letters(HEADER + "".join(RECORDS), tmp_path)
    body = HEADER + "\r\n" + "".join(r + "\n" for r in RECORDS)
    return (body + "digest: " + digest + "\r\nEOF\r\n\r\n").encode()


def agent_with_file(start_agent, tmp_path, content, name="agent"):
    d = tmp_path / name
    d.mkdir(exist_ok=True)
    (d / "local.cdb").write_bytes(content)
    return start_agent(tarvik_dir=d), d


def listing(agent):
    out = agent.console("cipaddrs")
    assert out[0] == "List of restricted IP addresses", out
    entries = []
    for line in out[1:]:
        text = line.strip()
        if "     (" in text:
            addr, name = text.split("     (", 1)
            entries.append((addr, name.rstrip(")")))
        else:
            entries.append((text, None))
    return entries, out[1:]


def said(agent, command):
    """The command's own words: traps and alerts that the failing read
    records on the way are left out."""
    return [l for l in agent.console(command) if not l.startswith(("warning: trap", "ALERT: "))]


def test_listed_and_written_back_identically(start_agent, tmp_path):
    original = community_file(tmp_path)
    a, d = agent_with_file(start_agent, tmp_path, original)
    entries, lines = listing(a)
    assert entries == LISTED
    # Indented by depth: the middle address is the root of three.
    assert [len(l) - len(l.lstrip()) for l in lines] == [1, 0, 1], lines

    (d / "local.cdb").unlink()
    assert a.console("dbwrite") == ["Wrote database file local.cdb."]
    assert (d / "local.cdb").read_bytes() == original
    assert (d / "local.cdb").stat().st_mode & 0o777 == 0o600
    assert not (d / "local.cdb.tmp").exists()
    log = wait_for_file(d / "tarvik.log", lambda t: "(re)writing database file for" in t)
    assert "Verifying database file local.cdb..." in log and "Done." in log
    assert "DB file error" not in log


def test_damaged_file_is_reported_and_the_lists_stay(start_agent, tmp_path):
    original = community_file(tmp_path)
    a, d = agent_with_file(start_agent, tmp_path, original)
    assert listing(a)[0] == LISTED

    changed = original.replace(b"casino", b"casinO")
    cases = [
        (changed, "Corrupted CDB file local.cdb"),
        (original[: len(original) // 2], "Missing digest line in file local.cdb"),
    ]
    for content, message in cases:
        (d / "local.cdb").write_bytes(content)
        assert said(a, "dbread local.cdb") == ["Database file error -6."]
        wait_for_file(d / "tarvik.log", lambda t: message in t)
        assert listing(a)[0] == LISTED

    # Bad records under a good digest: reported, nothing half loaded.
    bad = HEADER.replace("records: 7", "records: 8") + "\r\n" + "".join(r + "\n" for r in RECORDS)
    bad += "type: Port\r\nport: 65536\r\nprotocol: TCP\r\ndirection: both   \r\n\n"
    digest = digest_letters(HEADER.replace("records: 7", "records: 8") + "".join(RECORDS) +
                            "type: Port\r\nport: 65536\r\nprotocol: TCP\r\ndirection: both   \r\n", tmp_path)
    (d / "local.cdb").write_bytes((bad + "digest: " + digest + "\r\nEOF\r\n\r\n").encode())
    start = len(a.ctl.lines)
    assert said(a, "dbread local.cdb") == ["Database file error -6."]
    a.ctl.wait_for(lambda l: l.startswith("console ALERT: DB file error (bad port number) in community "
                                          "No community support in this build"), start=start)
    # The alert's pop-up comes last of its lines: none of them may fall into
    # the next command's output.
    a.ctl.wait_for(lambda l: l.startswith("popup ") and '"Community DB file problem"' in l, start=start)
    assert listing(a)[0] == LISTED

    # The lists in memory put the file right again.
    assert a.console("dbwrite") == ["Wrote database file local.cdb."]
    assert (d / "local.cdb").read_bytes() == original
    assert a.console("dbread local.cdb") == ["Database file done."]


def test_lists_survive_a_restart(start_agent, tmp_path):
    original = community_file(tmp_path)
    a, d = agent_with_file(start_agent, tmp_path, original)
    before = listing(a)
    assert a.console("dbwrite") == ["Wrote database file local.cdb."]
    wait_for_file(d / "tarvik.log", lambda t: "(re)writing database file" in t)
    assert a.stop() == 0
    assert (d / "local.cdb").read_bytes() == original

    b = start_agent(tarvik_dir=d)
    assert listing(b) == before
    state = b.console("dbstate")
    assert state[0] == "Update status for file local.cdb" and state[2] == "version of last:  3", state
    assert state[1].startswith("last full update: "), state
    log = wait_for_file(d / "tarvik.log", lambda t: t.count("Done.") >= 2)
    assert "DB file error" not in log and "Database file error" not in log
    assert b.stop() == 0


def test_damaged_file_at_start_is_reported_and_kept(start_agent, tmp_path):
    damaged = community_file(tmp_path).replace(b"ads.example.com", b"ads.example.org", 1)
    a, d = agent_with_file(start_agent, tmp_path, damaged)
    assert listing(a)[0] == []
    log = wait_for_file(d / "tarvik.log", lambda t: "Database file error -6." in t)
    assert "Corrupted CDB file local.cdb" in log
    # Moved aside before the empty lists could be written over it.
    kept = list(d.glob("local.cdb.rejected-*"))
    assert len(kept) == 1 and kept[0].read_bytes() == damaged, kept
    assert not (d / "local.cdb").exists()
    assert a.stop() == 0
    assert kept[0].read_bytes() == damaged


def test_database_commands_answer_in_their_words(start_agent, tmp_path):
    a = start_agent()
    cases = [
        ("dbread", ["please specifiy name of DB file to read"]),
        ("dbread other.cdb", ["DB file name must belong to a database space. Choices are:", "   local.cdb"]),
        ("dbread local.cdb", ["Database file error -7."]),
        ("dbwrite", ["Error -6 writing database file local.cdb."]),
        ("dbreq local.cdb", ["Bad community file name local.cdb"]),
        ("dbserver http://updates.example", ["Please enter URL & name for community server"]),
        ("dbserver http://updates.example mine", ["Community create error"]),
        ("dbstate", ["Update status for file local.cdb", "community never updated.", "version of last:  0",
                     "Seconds to next:  0"]),
        ("cipaddrs", ["List of restricted IP addresses"]),
    ]
    for command, want in cases:
        assert said(a, command) == want, command
    assert not (a.dir / "local.cdb").exists()
