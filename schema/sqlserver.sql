-- The queue table sendlist for SQL Server (2008 or later). datetime2 reads
-- 'YYYY-MM-DD HH:MM:SS' the same under every language and DATEFORMAT setting,
-- which datetime does not.
CREATE TABLE sendlist (
    id       INT IDENTITY(1, 1) PRIMARY KEY,
    userid   NVARCHAR(64),
    pwd      NVARCHAR(64),
    mobno    NVARCHAR(MAX),
    msg      NVARCHAR(MAX),
    intime   DATETIME2(0),
    vtag     INT DEFAULT 0,
    sendvtag NVARCHAR(MAX)
);

-- Holds only the rows not yet taken, in id order: multi-relay's statement
-- (ordered by id) reads it without a sort, and every due-row statement
-- without touching the rows already taken (see README.md).
CREATE INDEX sendlist_untaken ON sendlist (id) INCLUDE (intime, userid) WHERE vtag <> 1;
