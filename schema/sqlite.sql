-- The queue table sendlist for SQLite: the embedded database that the Jet and
-- ACE providers (Access files) open on this system. Dates are text in local
-- time, 'YYYY-MM-DD HH:MM:SS', so that they compare correctly with the
-- gateways' date-time text and with now() and getdate().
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

-- Holds only the rows not yet taken, so the due-row statements stay quick
-- however many answered rows the table keeps.
CREATE INDEX sendlist_due ON sendlist (intime) WHERE vtag <> 1;
