"""Runs statements against a TDS server with python3-tds and prints what it
reads, one JSON line per row, in a form the simulator's tests compare.

usage: pytds_client.py HOST PORT USER PASSWORD CAFILE STATEMENT...
"""
import base64
import datetime
import decimal
import json
import sys
import uuid

import pytds


def text(value):
    if value is None:
        return "NULL"
    if isinstance(value, bool):
        return "1" if value else "0"
    if isinstance(value, float):
        return repr(value)
    if isinstance(value, (bytes, bytearray)):
        return base64.b64encode(value).decode("ascii")
    if isinstance(value, uuid.UUID):
        return str(value).upper()
    if isinstance(value, (datetime.datetime, datetime.date, datetime.time)):
        return value.isoformat()
    return str(value)


def main():
    host, port, user, password, cafile = sys.argv[1:6]
    try:
        conn = pytds.connect(server=host, port=int(port), user=user, password=password,
                             cafile=cafile, validate_host=True, autocommit=True,
                             login_timeout=10, timeout=10)
    except pytds.Error as e:
        print("login error %s: %s" % (getattr(e, "number", "?"), e))
        return
    print("logged in")
    with conn:
        cur = conn.cursor()
        for statement in sys.argv[6:]:
            try:
                cur.execute(statement)
                print("columns " + json.dumps([d[0] for d in cur.description], ensure_ascii=False))
                for row in cur.fetchall():
                    print(json.dumps([text(v) for v in row], ensure_ascii=False))
            except pytds.Error as e:
                print("error %s: %s" % (getattr(e, "number", "?"), e))


main()
