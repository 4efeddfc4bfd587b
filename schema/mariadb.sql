-- The queue table sendlist for MariaDB and MySQL (5.5.3 or later, for utf8mb4).
-- These databases have no partial index. sendlist_due lets the statements
-- without an order (mysql-relay, the ADO gateways) read the rows not yet taken
-- only. For multi-relay's statement, ordered by id, the planner walks the
-- primary key and reads the rows taken before the first due one: remove
-- answered rows now and then to keep that walk short (see README.md).
CREATE TABLE sendlist (
    id       INT NOT NULL AUTO_INCREMENT PRIMARY KEY,
    userid   VARCHAR(64),
    pwd      VARCHAR(64),
    mobno    TEXT,
    msg      TEXT,
    intime   DATETIME,
    vtag     INT DEFAULT 0,
    sendvtag TEXT,
    INDEX sendlist_due (vtag, intime)
) ENGINE = InnoDB DEFAULT CHARSET = utf8mb4;
