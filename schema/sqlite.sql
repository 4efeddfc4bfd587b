-- The queue table sendlist for SQLite: the embedded database that the Jet and
-- ACE providers (Access files) open on this system. Dates are text in local
-- time, 'YYYY-MM-DD HH:MM:SS', so that they compare correctly with the
-- gateways' date-time text and with now() and getdate().

-- A gateway reads the file every few milliseconds; in write-ahead-log mode
-- those reads never block the application's inserts. The mode is kept in
-- the file.
PRAGMA journal_mode = WAL;

CREATE TABLE sendlist (
    id       INTEGER PRIMARY KEY,
    userid   TEXT,
    pwd      TEXT,
    mobno    TEXT,
    msg      TEXT,
    intime   DATETIME,
    vtag     INTEGER DEFAULT 0,
    sendvtag TEXT
);

-- Holds only the rows not yet taken, in id order. The planner reads the
-- due-row statements through it: multi-relay's (ordered by id) without a
-- sort, the others without touching the rows already taken, so a poll costs
-- the same however many answered rows the table keeps. The gateways add it to
-- an embedded file that lacks it when they open the file.
CREATE INDEX sendlist_untaken ON sendlist (id) WHERE vtag <> 1;
