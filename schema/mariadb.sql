-- The queue table sendlist for MariaDB and MySQL (5.5.3 or later, for utf8mb4).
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
