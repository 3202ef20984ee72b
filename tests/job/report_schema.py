"""The job report's schema (key Report, version 1), as README.md and the man page
document it, and a check of a document against it: every field present with its
type, nothing else, the enumerations, and the totals against the files."""
import json
import re

ISO_UTC = re.compile(r"^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}Z$")

STR, INT, BOOL, NULL = "string", "integer", "boolean", "null"

# name -> (types, values): types a tuple of the allowed JSON types or a nested
# schema (dict) or a list of one nested schema; values the allowed values or None.
FILE = {
    "name": ((STR,), None),
    "direction": ((STR,), {"upload", "download"}),
    "bytes": ((INT, NULL), None),
    "outcome": ((STR,), {"sent", "received", "skipped", "kept", "failed"}),
    "why": ((STR, NULL), None),
    "cause": ((STR, NULL), None),
    "deleted": ((STR, NULL), {"local", "server", None}),
    "moved_to": ((STR, NULL), None),
}
OPTIONAL_FILE = {"name_bytes": ((STR,), None)}
SCHEMA = {
    "version": ((INT,), {1}),
    "job": ((STR,), None),
    "start": ((STR,), None),
    "end": ((STR,), None),
    "host": ((STR,), None),
    "protocol": ((STR,), {"FTP", "FTPS explicit", "FTPS implicit", "SFTP", "unknown"}),
    "operation": ((STR,), None),
    "result": ({"code": ((INT,), set(range(7))), "meaning": ((STR,), None)}, None),
    "login": ({"ok": ((BOOL,), None), "cause": ((STR, NULL), None)}, "or null"),
    "errors": ([{"line": ((STR,), None), "cause": ((STR, NULL), None)}], None),
    "files": ([FILE], None),
    "nothing_matched": ({"mask": ((STR,), None),
                         "where": ([{"side": ((STR,), {"local", "server"}),
                                     "folder": ((STR,), None)}], None)}, "or null"),
    "totals": ({k: ((INT,), None) for k in ("sent", "sent_bytes", "received", "received_bytes",
                                            "skipped", "kept", "deleted", "failed")}, None),
}


def json_type(v):
    if v is None:
        return NULL
    if isinstance(v, bool):
        return BOOL
    if isinstance(v, int):
        return INT
    if isinstance(v, str):
        return STR
    return type(v).__name__


def check_object(obj, schema, where, problems, optional=None):
    if not isinstance(obj, dict):
        problems.append("%s: an object expected, got %r" % (where, obj))
        return
    optional = optional or {}
    for name in obj:
        if name not in schema and name not in optional:
            problems.append("%s: unknown field %r" % (where, name))
    for name, (types, values) in list(schema.items()) + list(optional.items()):
        if name not in obj:
            if name not in optional:
                problems.append("%s: field %r missing" % (where, name))
            continue
        v, at = obj[name], "%s.%s" % (where, name)
        if values == "or null" and v is None:
            continue
        if isinstance(types, dict):
            check_object(v, types, at, problems)
        elif isinstance(types, list):
            if not isinstance(v, list):
                problems.append("%s: a list expected" % at)
                continue
            for i, item in enumerate(v):
                check_object(item, types[0], "%s[%d]" % (at, i), problems,
                             OPTIONAL_FILE if types[0] is FILE else None)
        else:
            if json_type(v) not in types:
                problems.append("%s: %s expected, got %r" % (at, "/".join(types), v))
            elif values is not None and values != "or null" and v not in values:
                problems.append("%s: %r is none of %r" % (at, v, sorted(values, key=str)))


def check_report(text):
    """Parses `text` (bytes) as the report; returns (document, problems)."""
    problems = []
    try:
        doc = json.loads(text.decode("utf-8"))
    except (UnicodeDecodeError, ValueError) as e:
        return None, ["not a JSON document in UTF-8: %s" % e]
    check_object(doc, SCHEMA, "report", problems)
    if problems:
        return doc, problems
    for k in ("start", "end"):
        if not ISO_UTC.match(doc[k]):
            problems.append("%s %r is no ISO 8601 UTC time" % (k, doc[k]))
    if doc["start"] > doc["end"]:
        problems.append("start %s after end %s" % (doc["start"], doc["end"]))
    t, files = doc["totals"], doc["files"]
    counted = {
        "sent": sum(f["outcome"] == "sent" for f in files),
        "received": sum(f["outcome"] in ("received", "kept") for f in files),
        "skipped": sum(f["outcome"] == "skipped" for f in files),
        "kept": sum(f["outcome"] == "kept" for f in files),
        "deleted": sum(f["deleted"] is not None for f in files),
        "failed": sum(f["outcome"] == "failed" for f in files),
    }
    for k, n in counted.items():
        if t[k] != n:
            problems.append("totals.%s is %d, the files say %d" % (k, t[k], n))
    for f in files:
        if f["outcome"] == "failed" and not f["cause"]:
            problems.append("file %r failed without a cause" % f["name"])
        if f["outcome"] in ("skipped", "kept") and not f["why"]:
            problems.append("file %r %s without a reason" % (f["name"], f["outcome"]))
    return doc, problems
