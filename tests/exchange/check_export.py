#!/usr/bin/env python3
"""Reads exported mail with Python's own email and mailbox modules and checks
it against the manifest the exporting test wrote: every message parses without
defects, and its headers, parts and attachment bytes are as exported.

usage: check_export.py MANIFEST.json MBOX EML_FOLDER
"""
import email
import email.policy
import hashlib
import json
import mailbox
import pathlib
import sys

failures = []


def fail(where, text):
    failures.append(f"{where}: {text}")


def check_message(where, message, manifest):
    for part in message.walk():
        if part.defects:
            fail(where, f"defects in {part.get_content_type()}: {part.defects}")
    message_id = str(message.get("Message-ID", "")).strip("<> ")
    expected = manifest.get(message_id)
    if expected is None:
        fail(where, f"unknown Message-ID {message_id!r}")
        return None
    if str(message["Subject"]) != expected["subject"]:
        fail(where, f"subject {str(message['Subject'])!r} != {expected['subject']!r}")
    sender = message["From"].addresses[0]
    if sender.addr_spec != expected["address"] or sender.display_name != expected["name"]:
        fail(where, f"From {sender!r} != {expected['name']!r} <{expected['address']}>")
    if message.get_content_type() not in ("multipart/alternative", "multipart/mixed"):
        fail(where, f"top part is {message.get_content_type()}")
    body = message.get_body(preferencelist=("html",))
    plain = message.get_body(preferencelist=("plain",))
    if body is None or plain is None:
        fail(where, "no HTML body with a plain-text alternative")
        return message_id
    html = body.get_content()
    attachments = {}
    inline = {}
    for part in message.walk():
        if part.is_multipart() or part is body or part is plain:
            continue
        data = part.get_payload(decode=True)
        digest = hashlib.sha256(data).hexdigest()
        name = part.get_filename()
        if part.get_content_disposition() == "inline":
            cid = str(part["Content-ID"]).strip("<>")
            if f"cid:{cid}" not in html:
                fail(where, f"inline part {name} is not shown by the body")
            inline[name] = digest
        else:
            attachments[name] = digest
    if attachments != expected["attachments"]:
        fail(where, f"attachments {sorted(attachments)} differ from {sorted(expected['attachments'])}")
    if inline != expected["inline"]:
        fail(where, f"inline parts {sorted(inline)} differ from {sorted(expected['inline'])}")
    return message_id


def main():
    manifest = json.loads(pathlib.Path(sys.argv[1]).read_text(encoding="utf-8"))
    seen = []
    box = mailbox.mbox(sys.argv[2], factory=None, create=False)
    for index, entry in enumerate(box):
        message = email.message_from_bytes(bytes(entry), policy=email.policy.default)
        seen.append(check_message(f"mbox message {index + 1}", message, manifest))
    if sorted(filter(None, seen)) != sorted(manifest):
        fail("mbox", f"{len(seen)} messages read, {len(manifest)} exported")
    seen = []
    for path in sorted(pathlib.Path(sys.argv[3]).glob("*.eml")):
        with open(path, "rb") as file:
            message = email.message_from_binary_file(file, policy=email.policy.default)
        seen.append(check_message(path.name, message, manifest))
    if sorted(filter(None, seen)) != sorted(manifest):
        fail("eml", f"{len(seen)} files read, {len(manifest)} exported")
    for line in failures[:50]:
        print(line)
    print(f"{len(manifest)} messages checked, {len(failures)} failures")
    return 1 if failures else 0


sys.exit(main())
