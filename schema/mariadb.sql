-- The queue table sendlist for MariaDB and MySQL (5.5.3 or later, for utf8mb4).
-- These databases have no partial index: the table is partitioned by vtag
-- instead, so that the rows already taken (vtag 1) lie apart from the rest.
-- For multi-relay's statement (vtag<>1, ordered by id) the planner reads
-- the partitions low and high only and walks their primary key in id order:
-- it reads no answered row, however many the table keeps. sendlist_due
-- serves the statements without an order (mysql-relay, the ADO gateways).
--
-- What the partitioning costs (see README.md): vtag is part of the primary
-- key, so it is NOT NULL, and id alone is not declared unique (AUTO_INCREMENT
-- keeps it so while the application leaves id to the database); a mark moves
-- its row from one partition to another; a partitioned table has no foreign
-- keys. mariadb-plain.sql is the same table without the partitioning.
CREATE TABLE sendlist (
    id       INT NOT NULL AUTO_INCREMENT,
    userid   VARCHAR(64),
    pwd      VARCHAR(64),
    mobno    TEXT,
    msg      TEXT,
    intime   DATETIME,
    vtag     INT NOT NULL DEFAULT 0,
    sendvtag TEXT,
    PRIMARY KEY (id, vtag),
    INDEX sendlist_due (vtag, intime)
) ENGINE = InnoDB DEFAULT CHARSET = utf8mb4
PARTITION BY RANGE (vtag) (
    PARTITION low VALUES LESS THAN (1),
    PARTITION taken VALUES LESS THAN (2),
    PARTITION high VALUES LESS THAN MAXVALUE
);
