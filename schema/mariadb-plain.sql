-- The queue table sendlist for MariaDB and MySQL (5.5.3 or later, for
-- utf8mb4), without the partitioning of mariadb.sql: for a database that
-- cannot take it (vtag must stay nullable, id must be declared unique, a
-- foreign key refers to the table). sendlist_due lets the statements without
-- an order (mysql-relay, the ADO gateways) read the rows not yet taken only.
-- For multi-relay's statement, ordered by id, the planner walks the primary
-- key and reads the rows taken before the first due one, and every row when
-- none is due: remove answered rows now and then to keep that walk short
-- (see README.md).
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
