-- Moves a queue table sendlist of the plain layout (mariadb-plain.sql, or a
-- mariadb.sql from before the partitioning) to the partitioned layout of
-- mariadb.sql, keeping every row and the next id. Run it on the gateway's
-- database with the mariadb client:
--
--     mariadb -u root -p sms < mariadb-partition.sql
--
-- What it locks: a partitioning is a copy of the table (ALGORITHM=COPY).
-- While it copies, the table can be read but not written (LOCK=SHARED; the
-- server takes neither INPLACE nor LOCK=NONE for it): the application's
-- inserts and the gateways' marks wait, and a gateway whose lock wait (20 s)
-- runs out fails its cycle and tries again. It starts once no other session
-- holds the table in an open transaction. Stop the gateways, or run it when
-- the queue is quiet; relay-check names this statement, tailored to the
-- table's own vtag column, when the walk over answered rows is long.
--
-- A row whose vtag is NULL (never due) cannot be kept: vtag becomes part of
-- the primary key. In strict mode the change stops at such a row ("Data
-- truncated for column 'vtag'") and leaves the table as it was; without
-- strict mode the server would make its vtag 0, due, and send it. So the
-- session is made strict first. Give such rows a value before: 1 if they are
-- never to go out, 0 to send them.
SET SESSION sql_mode = CONCAT_WS(',', @@SESSION.sql_mode, 'STRICT_ALL_TABLES');
ALTER TABLE sendlist ALGORITHM = COPY, LOCK = SHARED,
    MODIFY vtag INT NOT NULL DEFAULT 0,
    DROP PRIMARY KEY,
    ADD PRIMARY KEY (id, vtag)
PARTITION BY RANGE (vtag) (
    PARTITION low VALUES LESS THAN (1),
    PARTITION taken VALUES LESS THAN (2),
    PARTITION high VALUES LESS THAN MAXVALUE
);
