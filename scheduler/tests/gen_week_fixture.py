#!/usr/bin/env python3
"""Writes the week fixture: about a hundred scheduler events of every kind
(times of day, weekdays, dates, weeks of the month, repeat series, hours
mode, DTMF, expiry, disabled events) as a schedule file (UTF-8 with BOM,
CR LF), for the two-week comparison with week_model.py.

Usage: gen_week_fixture.py OUT.sdl
"""
import random
import sys

rng = random.Random(29)
events = []


def event(**keys):
    e = {"EnabledEvent": "1", "DateTime": "1899-12-30 00:00:00", "FileName": "next", "UseDaysOfWeek": "1",
         "Days": "1111111", "ID": "".join(rng.choice("ABCDEFGHIJKLMNOPQRSTUVWXY") for _ in range(20))}
    e.update({k: str(v) for k, v in keys.items()})
    events.append(e)


def tod(h, m, s=0):
    return "1899-12-30 %02d:%02d:%02d" % (h, m, s)


ACTIONS = ["next", "setvol 80 80", "/m/news.mp3", "/m/hour.m3u8", "stop", "line.in #30",
           "/m/a.mp3\t/m/b.mp3", "weather berlin"]

# Times of day, every day: the edges of the day and the changes of the clock.
for h, m, s in [(0, 0, 0), (0, 0, 1), (23, 59, 59), (12, 0, 0), (2, 0, 0), (2, 30, 0), (2, 59, 59),
                (3, 0, 0), (1, 59, 59), (6, 15, 30), (18, 45, 0), (9, 9, 9)]:
    event(DateTime=tod(h, m, s), FileName=rng.choice(ACTIONS))
for i in range(8):
    event(DateTime=tod(rng.randrange(24), rng.randrange(60), rng.randrange(60)), FileName=rng.choice(ACTIONS))
# Weekday masks, short masks included ("101": a zero character counts as on).
for days in ["0111110", "1000001", "0100000", "101", "0010", "0000001", "1", "0000000", "0111111", "1010101"]:
    event(DateTime=tod(rng.randrange(24), rng.randrange(60)), Days=days, FileName=rng.choice(ACTIONS))
# Dates.
event(DateTime="2026-03-28 10:00:00", UseDate=1, UseDaysOfWeek=0)
event(DateTime="2026-10-24 23:59:59", UseDate=1, UseDaysOfWeek=0)
event(DateTime="2020-03-30 07:30:00", UseDate=1, EveryYear=1, UseDaysOfWeek=0)
event(DateTime="2020-10-23 02:30:00", UseDate=1, EveryYear=1, UseDaysOfWeek=0)
event(DateTime="2026-03-29 08:00:00", UseDate=1, Days="1000001")
event(DateTime="2026-10-25 12:00:00", UseDate=1, Days="0111110")
event(DateTime="2024-02-29 08:00:00", UseDate=1, EveryYear=1, UseDaysOfWeek=0)
event(DateTime="2030-01-01 08:00:00", UseDate=1, Days="1111111")
# Weeks of the month.
for weeks, days in [("00001", "1000000"), ("00010", "0100000"), ("10000", "1111111"), ("00001", "0000001"),
                    ("01", "0010000"), ("11111", "1000000"), ("00000", "1111111"), ("0001", "1000001")]:
    event(DateTime=tod(rng.randrange(24), rng.randrange(60)), UseWeeks=1, Weeks=weeks, Days=days)
# Repeat series.
for start, per, limit, count in [(tod(0, 0), 5, 0, 1), (tod(10, 0), 60, 0, 1), (tod(22, 0), 30, 0, 1),
                                 (tod(2, 15), 10, 0, 1), (tod(1, 50), 7, 0, 1), (tod(12, 0), 13, 0, 1),
                                 (tod(6, 0), 45, 1, 10), (tod(23, 0), 15, 1, 12), (tod(20, 0), 90, 1, 50),
                                 (tod(2, 0), 1, 1, 180), (tod(8, 0), 0, 0, 1), (tod(0, 30), 120, 0, 1),
                                 (tod(5, 5, 5), 17, 1, 2000000000), (tod(11, 11), 60, 1, 0),
                                 (tod(16, 0), 2000, 1, 3)]:
    event(DateTime=start, Repeat=1, RepeatPeriod=per, RepeatLimit=limit, RepeatCount=count,
          FileName=rng.choice(ACTIONS))
event(DateTime=tod(22, 0), Repeat=1, RepeatPeriod=30, Days="0100000")  # Monday, into Tuesday
event(DateTime=tod(21, 0), Repeat=1, RepeatPeriod=60, Days="0000010", UseWeeks=1, Weeks="00001")
# Hours mode.
for hours, minutes, seconds in [("111111111111111111111111", "0", "0"), ("000000001000000000000001", "0, 30", "15"),
                                ("001100000000000000000000", "0,10,20,30,40,50", "0"),
                                ("000000000000000000000000", "0", "0"), ("100000000000000000000000", "0,75", "0"),
                                ("10000000000000000000000", "0", "0"), ("000000000000111100000000", "59", "59"),
                                ("010101010101010101010101", "5,35", "x"), ("000100000000000000000000", "", "0"),
                                ("000000000000000000000011", "45", "30")]:
    event(TimeType=1, Hours=hours, Minutes=minutes, Seconds=seconds, FileName=rng.choice(ACTIONS))
event(TimeType=1, Repeat=1, RepeatPeriod=20, DateTime=tod(4, 0), Hours="000001000000000000000000", Minutes="0")
# DTMF: started by time at the end of the window; DTMF only: never by time.
event(DateTime=tod(15, 0), DTMFOn=1, DTMFString="123")
event(DateTime=tod(2, 40), DTMFOn=1, DTMFString="77")
event(DateTime=tod(23, 58), DTMFOn=1, DTMFString="5")
event(DateTime=tod(16, 0), DTMFOn=1, DTMFOnly=1, DTMFString="9")
event(DateTime=tod(10, 0), Repeat=1, RepeatPeriod=120, DTMFOn=1, DTMFString="4")
# Disabled.
for i in range(5):
    event(DateTime=tod(rng.randrange(24), rng.randrange(60)), EnabledEvent=0, Repeat=i % 2, RepeatPeriod=30)
# Expiry: delete or disable, at a moment or every day at a time.
event(DateTime=tod(9, 0), Repeat=1, RepeatPeriod=60, DelTask=1, DelTaskUseDate=1, DelTaskTime="2026-03-27 14:30:30")
event(DateTime=tod(9, 0), Repeat=1, RepeatPeriod=60, DelTask=1, DelTaskUseDate=1, DelTaskTime="2026-10-23 14:30:30")
event(DateTime=tod(9, 30), Repeat=1, RepeatPeriod=60, DelTask=2, DelTaskUseDate=1, DelTaskTime="2026-03-30 20:45:30")
event(DateTime=tod(9, 30), Repeat=1, RepeatPeriod=60, DelTask=2, DelTaskUseDate=1, DelTaskTime="2026-10-26 20:45:30")
event(DateTime=tod(7, 0), Repeat=1, RepeatPeriod=60, DelTask=2, DelTaskTime=tod(18, 30, 30))
event(DateTime=tod(7, 20), Repeat=1, RepeatPeriod=60, DelTask=1, DelTaskTime=tod(12, 50, 30))
event(DateTime=tod(7, 40), DelTask=2, DelTaskUseDate=1, DelTaskEveryYear=1, DelTaskTime="2001-10-24 06:00:30")
# Overlay, do-not-run-if-stopped, clear playlist, enqueue: start like any other.
event(DateTime=tod(13, 13), Above=1, FileName="/m/jingle.mp3")
event(DateTime=tod(14, 14), DoNotRunIfStopped=1, FileName="/m/x.mp3")
event(DateTime=tod(15, 15), ClearPlaylist=1, DelPrev=0, FileName="/m/clear.mp3")
event(DateTime=tod(16, 16), Enqueue=1, DelPrev=0, Immediately=1, FileName="/m/enq.mp3")

with open(sys.argv[1], "w", encoding="utf-8-sig", newline="\r\n") as out:
    for i, e in enumerate(events):
        out.write("[event%d]\n" % i)
        for k, v in e.items():
            out.write("%s=%s\n" % (k, v))
print(len(events), "events", file=sys.stderr)
