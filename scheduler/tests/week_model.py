#!/usr/bin/env python3
"""An independent model of the scheduler's firing rules, checked against the
starts the program made.

Reads a schedule file (configparser, utf-8-sig, no interpolation), computes
every run of every event in a period of station time with the time window in
which the scheduler must start it (a pass every 240 ms; the reference moment
is station time less 1 s, less the DTMF window's end for DTMF events), and
compares them with the starts written by the program (CSV: id, station
time, UTC ms). Daylight saving (zoneinfo): a run whose local time is skipped
falls on the first second after the jump; a repeated local time starts at its
first occurrence only.

Usage: week_model.py SDL FIRST_DAY DAYS TZ STATION_OFFSET CSV
Exit code 0 when every start lies in the window of a run of its event and
every run got exactly one start.
"""
import configparser
import csv
import datetime as dt
import math
import sys
from zoneinfo import ZoneInfo

SDL, FIRST, DAYS, TZ, STATION, CSV_FILE = sys.argv[1:7]
DAYS = int(DAYS)
ZONE = ZoneInfo(TZ)
EPOCH = dt.datetime(1970, 1, 1)
DAY = 86400.0
DTMF_PERIOD_AFTER = 5 * 60.0  # the player settings the program used


def station_offset(text):
    if text == "0" or len(text) < 5:
        return 0
    hours = int(text[1:len(text) - 3])
    minutes = int(text[-2:])
    s = hours * 3600 + (minutes * 60 if 0 < minutes < 60 else 0)
    return -s if text[0] == "-" else s


OFFSET = station_offset(STATION)


def wall_to_utc(wall):
    """Station wall seconds -> UTC seconds (a repeated time: its first occurrence)."""
    local = EPOCH + dt.timedelta(seconds=wall - OFFSET)
    return local.replace(tzinfo=ZONE, fold=0).timestamp()


def offset_at(utc):
    """The zone's offset from UTC at a moment, in seconds."""
    return dt.datetime.fromtimestamp(utc, ZONE).utcoffset().total_seconds()


def gaps(first_utc, last_utc):
    """Skipped station wall intervals [lo, hi) between two moments."""
    out = []
    t = int(first_utc)
    prev = offset_at(t)
    while t < last_utc:
        nxt = t + 3600
        cur = offset_at(nxt)
        if cur != prev:
            lo, hi = t, nxt
            while hi - lo > 1:
                mid = (lo + hi) // 2
                if offset_at(mid) == prev:
                    lo = mid
                else:
                    hi = mid
            if cur > prev:
                out.append((hi + prev + OFFSET, hi + cur + OFFSET))
            prev = cur
        t = nxt
    return out


# ---------------------------------------------------------------- reading

def read_int(v, default):
    if v is None:
        return default
    try:
        if v.startswith("$"):
            r = int(v[1:], 16)
        elif v[:2].lower() == "0x":
            r = int(v[2:], 16)
        else:
            r = int(v, 10)
    except ValueError:
        return default
    return r if -2**31 <= r < 2**31 else default


def read_bool(v, default):
    r = read_int(v, None)
    return default if r is None else r != 0


def read_date(v):
    """Day count (since 1899-12-30) with the time as fraction, like the program."""
    if v:
        for fmt in ("%Y-%m-%d %H:%M:%S", "%Y-%m-%d %H:%M"):
            try:
                d = dt.datetime.strptime(v.strip(), fmt)
                return (d - dt.datetime(1899, 12, 30)).total_seconds() / DAY
            except ValueError:
                pass
    return 0.0


def mask(text, n, default):
    m = list(default)
    b = text.encode("cp1252", "replace")[:n]
    for i, c in enumerate(b):
        m[i] = chr(c)
    if len(b) < n:
        m[len(b)] = "\0"
    return m


class Event:
    def __init__(self, s):
        g = lambda k, d=None: s.get(k, d)
        self.id = g("ID", "")
        self.enabled = read_bool(g("EnabledEvent"), True)
        self.time = read_date(g("DateTime"))
        self.use_date = read_bool(g("UseDate"), False)
        self.every_year = read_bool(g("EveryYear"), False)
        self.days = mask(g("Days", "1111111"), 7, "1111111")
        self.weeks = mask(g("Weeks", "00000"), 5, "00000")
        self.use_weeks = read_bool(g("UseWeeks"), False)
        self.repeat = read_bool(g("Repeat"), False)
        self.per = read_int(g("RepeatPeriod"), 10)
        self.count = read_int(g("RepeatCount"), 1)
        self.limit = read_bool(g("RepeatLimit"), False)
        self.use_days = read_bool(g("UseDaysOfWeek"), True)
        self.hours = g("Hours", "0" * 24)
        self.minutes = g("Minutes", "0")
        self.seconds = g("Seconds", "0")
        self.time_type = read_int(g("TimeType"), 0)
        self.dtmf_on = read_bool(g("DTMFOn"), False)
        self.dtmf_only = read_bool(g("DTMFOnly"), False)
        self.del_action = read_int(g("DelTask"), 0)
        self.del_time = read_date(g("DelTaskTime"))
        self.del_use_date = read_bool(g("DelTaskUseDate"), False)
        self.del_every_year = read_bool(g("DelTaskEveryYear"), False)


def day_of(days):
    return dt.date(1899, 12, 30) + dt.timedelta(days=math.floor(days))


def tod_seconds(days):
    f = abs(days - math.trunc(days))
    return f * DAY


def move_into_year(days, year):
    d = day_of(days)
    try:
        moved = d.replace(year=year)
    except ValueError:
        return days
    return (moved - dt.date(1899, 12, 30)).days + tod_seconds(days) / DAY


def weekday(date):  # 0 Sunday
    return (date.weekday() + 1) % 7


def day_passes(e, date, year):
    on = e.days[weekday(date)] != "0"
    ok = True
    if e.use_date:
        start = day_of(move_into_year(e.time, year) if e.every_year else e.time)
        ok = (date >= start and on) if e.use_days else date == start
    elif e.use_days:
        ok = on
    if ok and e.use_weeks:
        n = (date.day - 1) // 7 + 1
        last = (date + dt.timedelta(days=7)).month != date.month
        ok = e.weeks[n - 1] != "0" or (e.weeks[4] != "0" and last)
    return ok


def minute_list(text):
    parts = text.split(",")
    out = []
    for p in parts:
        try:
            v = int(p.strip())
        except ValueError:
            return None
        if not 0 <= v <= 59:
            return None
        out.append(v)
    return out or None


def wall_seconds(date):
    return (dt.datetime.combine(date, dt.time()) - EPOCH).total_seconds()


def runs(e, date):
    """The runs of the event's series (or times) of that day, each as (wall
    time, lo, hi, clo, chi): the pass must come between run + lo and run + hi
    (wall seconds), and between clo and chi (the reference moment on the day
    whose rules apply: that day, or the next one for a run carried over)."""
    lag = DTMF_PERIOD_AFTER if e.dtmf_on else 0.0
    start = wall_seconds(date)
    day_lo, day_hi = start + 1 + lag, start + DAY + 1 + lag  # the reference moment on this day
    out = []
    if e.repeat and e.time_type != 1:
        per = e.per if e.per > 0 else 1
        n = e.count if e.limit else 1440 // per
        base = tod_seconds(e.time)
        m = 0
        while m < n:
            t = start + base + m * per * 60
            if t - start + 0.432 >= 2 * DAY:
                break
            out.append((t, 0.568 + lag, 5.432 + lag, day_lo, day_hi))      # today's series
            out.append((t, 0.568 + lag, 1.432 + lag, day_hi, day_hi + DAY))  # carried into tomorrow
            m += 1
    elif e.time_type != 0:
        mins = minute_list(e.minutes)
        if mins is None or len(e.hours) != 24:
            return []
        try:
            secs = int(e.seconds)
        except ValueError:
            secs = 0
        for r in mins:
            for h in range(24):
                if e.hours[h] == "1":
                    t = start + (h * 60 + r + secs / 60.0) * 60
                    out.append((t, 0.136 + lag, 5.0 + lag, day_lo, day_hi))
    else:
        t = start + tod_seconds(e.time)
        out.append((t, 0.136 + lag, 5.0 + lag, day_lo, day_hi))
    return out


def main():
    parser = configparser.ConfigParser(interpolation=None, strict=False)
    parser.optionxform = str
    with open(SDL, encoding="utf-8-sig") as f:
        parser.read_file(f)
    events = [Event({k: v for k, v in parser[s].items()}) for s in parser.sections()]

    first = dt.date.fromisoformat(FIRST)
    sim_lo = wall_seconds(first)
    sim_hi = sim_lo + DAYS * DAY
    sim_lo_utc, sim_hi_utc = wall_to_utc(sim_lo), wall_to_utc(sim_hi)
    skipped = gaps(sim_lo_utc - 2 * DAY, sim_hi_utc + 2 * DAY)

    def fold(t):
        for lo, hi in skipped:
            if lo <= t < hi:
                return hi
        return t

    expected = {}  # (id, wall) -> [lo_utc, hi_utc, optional]
    for e in events:
        if not e.enabled or (e.dtmf_on and e.dtmf_only):
            continue
        # Expiry: from that moment on the event is gone or disabled.
        expiry = None
        if e.del_action in (1, 2):
            if e.del_use_date:
                year = first.year
                x = move_into_year(e.del_time, year) if e.del_every_year else e.del_time
                expiry = (x - 25569.0) * DAY
            else:
                expiry = sim_lo + tod_seconds(e.del_time)
        for k in range(-2, DAYS + 1):
            date = first + dt.timedelta(days=k)
            year = first.year
            if not day_passes(e, date, year):
                continue
            for t, lo, hi, clo, chi in runs(e, date):
                eff = fold(t)
                if eff != t:
                    # A run of yesterday's series that fell into a skipped hour
                    # is caught up like today's: the whole window after the jump.
                    hi = max(hi, 5.432 + (DTMF_PERIOD_AFTER if e.dtmf_on else 0.0))
                lo_w = max(eff + lo, clo)
                hi_w = min(eff + hi, chi)
                if lo_w >= hi_w:
                    continue
                base_utc = wall_to_utc(eff)
                lo_u, hi_u = base_utc + (lo_w - eff), base_utc + (hi_w - eff)
                optional = lo_u < sim_lo_utc + 0.5 or hi_u > sim_hi_utc - 0.5
                if hi_u <= sim_lo_utc or lo_u >= sim_hi_utc:
                    continue
                if expiry is not None:
                    x_utc = wall_to_utc(expiry)
                    if lo_u > x_utc - 1:
                        continue
                    if hi_u > x_utc - 1:
                        optional = True
                key = (e.id, round(eff, 3))
                if key in expected:
                    old = expected[key]
                    expected[key] = [min(old[0], lo_u), max(old[1], hi_u), old[2] and optional]
                else:
                    expected[key] = [lo_u, hi_u, optional]

    starts = []
    with open(CSV_FILE, newline="") as f:
        for row in csv.reader(f):
            if row and row[0] != "id":
                starts.append((row[0], int(row[2]) / 1000.0, row[1]))
    by_id = {}
    for (eid, wall), w in expected.items():
        by_id.setdefault(eid, []).append([wall, w[0], w[1], w[2], False])
    for lst in by_id.values():
        lst.sort()
    errors = []
    for eid, utc, text in starts:
        hit = None
        for occ in by_id.get(eid, []):
            if not occ[4] and occ[1] - 0.002 < utc < occ[2] + 0.002:
                hit = occ
                break
        if hit is None:
            errors.append("unexpected start of %s at %s" % (eid, text))
        else:
            hit[4] = True
    missing = 0
    for eid, lst in by_id.items():
        for wall, lo, hi, optional, used in lst:
            if not used and not optional:
                missing += 1
                if missing <= 40:
                    w = EPOCH + dt.timedelta(seconds=wall)
                    errors.append("no start of %s for %s" % (eid, w.isoformat(sep=" ")))
    total = sum(len(v) for v in by_id.values())
    print("%d events, %d runs expected, %d starts" % (len(events), total, len(starts)))
    for e in errors[:80]:
        print(e)
    if errors:
        print("%d differences" % len(errors))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
