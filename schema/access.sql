-- The queue table sendlist for an Access database (Jet SQL in ANSI-92 mode,
-- as ADO runs it; one statement at a time).
CREATE TABLE sendlist (
    id       COUNTER PRIMARY KEY,
    userid   TEXT(64),
    pwd      TEXT(64),
    mobno    LONGTEXT,
    msg      LONGTEXT,
    intime   DATETIME,
    vtag     LONG DEFAULT 0,
    sendvtag LONGTEXT
);

CREATE INDEX sendlist_due ON sendlist (vtag, intime);
