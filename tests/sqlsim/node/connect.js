// The connection options both tedious scripts use: TLS required and the
// simulator's certificate as the only trusted one.
'use strict';
const fs = require('fs');

function connectionConfig(host, port, cafile, authentication, requestTimeout = 10000) {
  return {
    server: host,
    authentication,
    options: {
      port: Number(port),
      encrypt: true,
      trustServerCertificate: false,
      cryptoCredentialsDetails: { ca: fs.readFileSync(cafile) },
      connectTimeout: 10000,
      requestTimeout,
      rowCollectionOnRequestCompletion: false,
      useUTC: true,
    },
  };
}

module.exports = { connectionConfig };
