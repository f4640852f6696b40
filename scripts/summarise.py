#!/usr/bin/python3
"""Short human summaries of vorn-driver's JSON, for scripts/run.sh.

  summarise.py scan SCAN.json SIZE.json
  summarise.py preview REMOVE.json
  summarise.py removed REMOVE.json BEFORE.json AFTER.json|-

SIZE.json is the driver's `size` answer for the scanned bytes, so sizes read as the program
writes them. `removed` compares the scan before the removal with one made after it ("-" when
the folder is gone) and lists what went and what is left; it exits with 1 when something is
left or the run failed.
"""
import json
import sys

ISSUE_WORDS = {
    "ReservedName": "reserved name",
    "LongPath": "over-long path",
    "AccessDenied": "access denied",
    "ReadOnly": "read-only",
    "System": "system",
    "Hidden": "hidden",
    "Link": "link or junction",
    "CannotRead": "cannot be read",
}


def load(path):
    with open(path, encoding="utf-8") as f:
        return json.load(f)


METHOD_WORDS = {"RecycleBin": "Recycle Bin", "Permanent": "permanent", "AtNextReboot": "at the next reboot"}


def short(path, limit=90):
    """Over-long paths keep their first three parts and their last: C:\\a\\b\\…\\name."""
    parts = path.split("\\")
    if len(path) <= limit or len(parts) <= 4:
        return path
    return "\\".join(parts[:3] + ["…", parts[-1]])


def issue_text(issue):
    word = ISSUE_WORDS.get(issue["kind"], issue["kind"])
    if issue["kind"] == "LongPath":
        return f"{word} ({issue['value']} characters)"
    if "value" in issue and issue["value"] not in (None, ""):
        return f"{word} {issue['value']}"
    return word


def scan(scan_file, size_file):
    size = load(size_file)["text"]
    for target in load(scan_file)["targets"]:
        if target.get("refusal"):
            print(f"   {target['path']}: refused: {target['refusal']}")
            continue
        stats = target["stats"]
        print(f"   {target['path']}: {stats['files']} files, {stats['dirs']} folders, {size}"
              + (" (listing incomplete)" if stats["incomplete"] else ""))
        flagged = [e for e in target["entries"] if e["issues"]]
        counts = {}
        for entry in flagged:
            for issue in entry["issues"]:
                word = ISSUE_WORDS.get(issue["kind"], issue["kind"])
                counts[word] = counts.get(word, 0) + 1
        listed = ", ".join(f"{word} {n}" for word, n in counts.items()) or "none"
        print(f"   issues found: {listed}")
        for entry in flagged:
            print(f"     {short(entry['display'])}: {'; '.join(issue_text(i) for i in entry['issues'])}")
        recycle = target["recycle"]
        bin_word = "yes" if recycle["ok"] else f"no ({recycle['reason']})"
        method = METHOD_WORDS.get(target["method"], target["method"])
        print(f"   method: {method}; the Recycle Bin would take it: {bin_word}")


def results(report):
    for result in report["results"]:
        tally = result["tally"]
        print(f"   {result['path']} — {METHOD_WORDS.get(result['method'], result['method'])}"
              + (" (preview)" if result["dry_run"] else "")
              + f": {tally['files']} files, {tally['dirs']} folders, {tally['links']} links")
        for failure in result["failures"]:
            code = failure["code"]
            shown = f"0x{code:08X}" if code > 0xFFFF else str(code)
            print(f"     failed [{shown}]: {short(failure['path'])}: {failure['message']}")
    for refused in report["refused"]:
        print(f"   {refused['path']} — refused: {refused['reason']}")


def preview(remove_file):
    results(load(remove_file)["report"])


def listed(scan_doc):
    """The paths a scan of existing targets saw: each target and its entries."""
    paths = []
    for target in scan_doc["targets"]:
        paths.append(target["path"])
        paths.extend(e["display"] for e in target["entries"])
    return paths


def removed(remove_file, before_file, after_file):
    report = load(remove_file)["report"]
    results(report)
    before = listed(load(before_file))
    left = set() if after_file == "-" else set(listed(load(after_file)))
    went = [p for p in before if p not in left]
    print(f"   gone: {len(went)} of {len(before)} (the folder and its entries)")
    for path in went:
        print(f"     - {short(path)}")
    still = [p for p in before if p in left]
    if still:
        print(f"   NOT removed: {len(still)}")
        for path in still:
            print(f"     ! {short(path)}")
    failed = bool(still) or any(r["failures"] for r in report["results"]) or bool(report["refused"])
    return 1 if failed else 0


def main(argv):
    if len(argv) == 4 and argv[1] == "scan":
        scan(argv[2], argv[3])
        return 0
    if len(argv) == 3 and argv[1] == "preview":
        preview(argv[2])
        return 0
    if len(argv) == 5 and argv[1] == "removed":
        return removed(argv[2], argv[3], argv[4])
    print(__doc__.strip(), file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
