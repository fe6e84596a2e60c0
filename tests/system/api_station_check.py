#!/usr/bin/env python3
"""The local API of a real station (tests/system/api_xvfb.sh runs it beside the program,
whose loopback lets it hear itself), through the example client examples/veskor_api.py:

  - hello; a text sent comes back as the frame event of the station's own loopback with
    match true and the dummy rig's dial_hz;
  - a wrong token, and a request before any hello: one error reply, the connection closed;
  - 100 malformed lines answered by 100 errors, and `state` answered after them;
  - a client that says hello and then reads nothing for 60 s while messages arrive: the
    station decodes and archives every one of them meanwhile;
  - `set` applied by the window as a menu choice; `archive` with the dial;
  - the latencies from a `send` request to its `transmit_started`, and from the end of a
    frame to its `frame` event: from the frame record's own end (the station's clock), and
    from the end on the air (its transmit_started here plus the length of its audio, less
    the closing marker tones: about, as the audio starts after the keying's lead).

  api_station_check.py FOLDER EXAMPLES_DIR DIAL_HZ VESKOR_CLI
"""

import json
import os
import statistics
import subprocess
import sys
import tempfile
import time
import wave

folder, examples, dial, cli = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4]
sys.path.insert(0, examples)
from veskor_api import ApiError, Station, folder_port, folder_token  # noqa: E402


def fail(what):
    print("api_station_check: " + what, file=sys.stderr)
    sys.exit(1)


def utc_seconds(text):
    """"2027-01-04T12:00:00.123Z" as seconds since 1970."""
    import calendar
    whole, ms = text[:-1].split(".")
    return calendar.timegm(time.strptime(whole, "%Y-%m-%dT%H:%M:%S")) + int(ms) / 1000.0


def connect():
    deadline = time.monotonic() + 30
    while True:
        try:
            return Station.in_folder(folder)
        except (OSError, ConnectionError, ValueError):
            if time.monotonic() > deadline:
                raise
            time.sleep(0.1)


def refused_and_closed(first_line):
    """One error reply to `first_line`, then the end of the connection."""
    s = Station(folder_port(folder), "", hello=False)
    s.send_line(first_line)
    reply = s.read_message(timeout=5)
    if reply is None or reply.get("ok") is not False or reply.get("code") != "unauthorized":
        fail("no refusal for %r: %r" % (first_line[:40], reply))
    try:
        extra = s.read_message(timeout=5)
        fail("after the refusal the connection gave %r instead of closing" % (extra,))
    except ConnectionError:
        pass
    s.close()


def air_seconds(text):
    """How long the station's transmission of `text` lasts: the audio veskor-cli makes."""
    with tempfile.TemporaryDirectory() as scratch:
        path = os.path.join(scratch, "t.wav")
        subprocess.run([cli, "send", text, "-o", path], check=True, stdout=subprocess.DEVNULL)
        with wave.open(path) as w:
            return w.getnframes() / w.getframerate()


def send_and_hear(station, text, figures):
    """Sends `text` to an idle station, waits for its frame and the end of its
    transmission; the frame. Latencies go into `figures`."""
    length = air_seconds(text)
    asked = time.time()
    reply = station.request("send", text=text)
    message = reply["message"]
    started = frame = None
    deadline = time.monotonic() + 90
    while time.monotonic() < deadline:
        event = station.next_event(timeout=max(0.0, deadline - time.monotonic()))
        if event is None:
            break
        now = time.time()
        if event["event"] == "transmit_started" and event.get("message") == message:
            started = now
            figures["send_to_transmit_started"].append(now - asked)
        if event["event"] == "frame" and event.get("text") == text:
            if started is None:
                fail("the frame of %r came before its transmit_started" % text)
            frame = event
            figures["frame_end_to_event"].append(now - utc_seconds(event["time_utc"]))
            figures["air_end_to_frame_event"].append(now - started - length)
            # The frame's last check digit goes out before the closing marker tones and
            # the silence after them (1.024 s and 64 ms in 8/1000).
            figures["frame_on_air_end_to_event"].append(now - started - (length - 1.088))
        if event["event"] == "transmit_ended" and event.get("message") == message:
            if frame is None:
                fail("the transmission of %r ended and no frame of it came" % text)
            return frame
    fail("no frame event and end of transmission for %r within 90 s" % text)


def archived_count(text):
    try:
        with open(os.path.join(folder, "log.txt"), "rb") as f:
            return f.read().decode("cp1251").count(text)
    except OSError:
        return 0


def main():
    figures = {"send_to_transmit_started": [], "frame_end_to_event": [], "air_end_to_frame_event": [],
               "frame_on_air_end_to_event": []}
    station = connect()
    if station.hello_reply.get("version") != 1:
        fail("hello names version %r" % station.hello_reply.get("version"))
    first = station.next_event(timeout=5)
    if first is None or first["event"] != "state":
        fail("no state event after hello: %r" % first)
    # The keying reads the dummy rig within a few seconds of the start.
    deadline = time.monotonic() + 15
    while station.request("state")["state"].get("dial_hz") != dial:
        if time.monotonic() > deadline:
            fail("the state never showed the rig's dial %d" % dial)
        time.sleep(0.2)

    # 1. Our own text through the loopback, with the dial of the rig.
    text = "UA3ABC de RA1XYZ 73 \u041f\u0440\u0438\u0432\u0435\u0442"
    frame = send_and_hear(station, text, figures)
    if frame["match"] is not True or frame["dial_hz"] != dial or frame["rf_hz"] != dial + 1500:
        fail("the frame is %s" % json.dumps(frame, ensure_ascii=False))
    print("api: frame of the loopback: match %s, dial_hz %d, rf_hz %d, time_utc %s, time %s" %
          (frame["match"], frame["dial_hz"], frame["rf_hz"], frame["time_utc"], frame["time"]))

    # 2. A wrong token, a request before hello, a token of the right length but wrong.
    token = folder_token(folder)
    for line in ('{"id":1,"type":"hello","token":"wrong"}\n',
                 '{"id":1,"type":"send","text":"73"}\n',
                 '{"id":1,"type":"hello","token":"%s"}\n' % ("0" * len(token))):
        refused_and_closed(line.encode())
    print("api: a wrong token and a request before hello: one error reply each, connection closed")

    # 3. 100 malformed lines, 100 errors, and the station answers after them.
    bad = [b"{", b"[1]", b"nonsense", b'{"id":1}', b'{"id":1,"type":"fly"}', b'{"id":1,"type":"send"}',
           b"\xff\xfe", b'{"type":"archive","last":-1}', b"[" * 70000, b'{"id":1,"type":"set"}']
    errors = 0
    for i in range(100):
        station.send_line(bad[i % len(bad)] + b"\n")
    deadline = time.monotonic() + 30
    while errors < 100 and time.monotonic() < deadline:
        message = station.read_message(timeout=5)
        if message is None:
            break
        if "event" in message:
            continue
        if message.get("ok") is False:
            errors += 1
    if errors != 100:
        fail("%d error replies to 100 malformed lines" % errors)
    state = station.request("state")["state"]
    print("api: 100 malformed lines, %d errors; then state: %s %s Hz, dial %s" %
          (errors, state["mode"], state["centre_hz"], state["dial_hz"]))

    # 4. A client that stops reading for 60 s while messages arrive.
    stuck = connect()
    stuck_since = time.monotonic()
    texts = []
    n = 0
    while time.monotonic() - stuck_since < 60:
        n += 1
        texts.append("QSO %d de RA1XYZ" % n)
        heard = send_and_hear(station, texts[-1], figures)
        if not heard["match"] or heard["dial_hz"] != dial:
            fail("while a client did not read: %s" % json.dumps(heard, ensure_ascii=False))
    deadline = time.monotonic() + 15
    while any(archived_count(t) != 1 for t in texts):
        if time.monotonic() > deadline:
            fail("not every message was archived once: %r" % [(t, archived_count(t)) for t in texts])
        time.sleep(0.2)
    stalled = time.monotonic() - stuck_since
    # What the client that did not read gets now: every frame, in order, or the end (dropped).
    got = []
    try:
        while True:
            event = stuck.next_event(timeout=2)
            if event is None:
                break
            if event["event"] == "frame":
                got.append(event["text"])
        if got != texts:
            fail("the client that did not read was kept but lost frames: %r" % got)
        fate = "was kept, and read all %d frames in order afterwards" % len(got)
    except ConnectionError:
        fate = "was dropped"
    print("api: a client that read nothing for %.0f s: %d messages decoded and archived meanwhile; the client %s"
          % (stalled, len(texts), fate))
    stuck.close()

    # 5. set: the window applies it as a menu choice, between transmissions.
    station.request("set", centre_hz=1200)
    deadline = time.monotonic() + 10
    while station.request("state")["state"]["centre_hz"] != 1200:
        if time.monotonic() > deadline:
            fail("set centre_hz 1200 was not applied")
        time.sleep(0.1)
    try:
        station.request("set", centre_hz=100)
        fail("a centre below the band was taken")
    except ApiError as refused:
        print("api: set centre_hz 1200 applied; 100 refused: %s" % refused)
    with open(os.path.join(folder, "veskor.conf"), encoding="utf-8") as conf:
        if "centre_hz = 1200" not in conf.read():
            fail("veskor.conf does not keep centre_hz = 1200")
    station.request("set", centre_hz=1500, mode="8/1000")
    deadline = time.monotonic() + 10
    while station.request("state")["state"]["centre_hz"] != 1500:
        if time.monotonic() > deadline:
            fail("set centre_hz 1500 was not applied")
        time.sleep(0.1)

    # 6. The archive, with the dial and the times.
    entries = station.request("archive", last=3)["entries"]
    if len(entries) != 3 or entries[-1]["text"] != texts[-1] or entries[-1].get("dial_hz") != dial:
        fail("archive last 3: %s" % json.dumps(entries, ensure_ascii=False))
    since = station.request("archive", since=entries[0]["time_utc"])["entries"]
    if [e["text"] for e in since] != [e["text"] for e in entries]:
        fail("archive since %s gave %r" % (entries[0]["time_utc"], [e["text"] for e in since]))
    print("api: archive last 3 and since %s: %s" % (entries[0]["time_utc"], [e["text"] for e in entries]))

    for name, values in figures.items():
        print("api: latency %s over %d messages: min %.3f s, median %.3f s, max %.3f s" %
              (name, len(values), min(values), statistics.median(values), max(values)))
    station.close()


if __name__ == "__main__":
    main()
