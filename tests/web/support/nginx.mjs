// Debian's nginx in front of the host, run from the repository's
// docs/nginx-kavro.conf with only its port, certificate paths and the host's
// port put in, and a self-signed certificate made by openssl.
import { execFileSync, spawn } from "node:child_process";
import { readFileSync, writeFileSync } from "node:fs";
import { Socket, createServer } from "node:net";
import { join } from "node:path";
import { check, skip, sleep } from "./run.mjs";

function freePort() {
  return new Promise((resolve, reject) => {
    const server = createServer();
    server.on("error", reject);
    server.listen(0, "127.0.0.1", () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

function replaceOnce(text, from, to) {
  check(text.split(from).length === 2, `docs/nginx-kavro.conf no longer has "${from}" once`);
  return text.replace(from, to);
}

function have(command) {
  try {
    execFileSync("sh", ["-c", `command -v ${command}`], { stdio: "ignore" });
    return true;
  } catch {
    return false;
  }
}

// Checks what nginx needs before anything starts, so a missing one skips.
export function needNginx() {
  const path = `${process.env.PATH}:/usr/sbin:/sbin`;
  process.env.PATH = path;
  if (!have("nginx")) skip("nginx not found (install Debian's nginx)");
  if (!have("openssl")) skip("openssl not found");
}

export async function startNginx(opts, scratch, cleanUp, hostPort) {
  const dir = join(scratch, "nginx");
  execFileSync("mkdir", ["-p", dir]);
  const cert = join(dir, "cert.pem");
  const key = join(dir, "key.pem");
  execFileSync("openssl", ["req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1", "-subj", "/CN=127.0.0.1",
                           "-keyout", key, "-out", cert], { stdio: "ignore" });
  const port = await freePort();

  let site = readFileSync(join(opts.source, "docs/nginx-kavro.conf"), "utf8");
  site = replaceOnce(site, "listen 443 ssl;", `listen 127.0.0.1:${port} ssl;`);
  site = replaceOnce(site, "/etc/ssl/certs/bbs.example.org.pem", cert);
  site = replaceOnce(site, "/etc/ssl/private/bbs.example.org.key", key);
  site = replaceOnce(site, "http://127.0.0.1:8023/", `http://127.0.0.1:${hostPort}/`);
  writeFileSync(join(dir, "kavro.conf"), site);
  // What /etc/nginx/nginx.conf gives a site, kept in the scratch directory;
  // one process, in the foreground, so the test owns it.
  writeFileSync(join(dir, "nginx.conf"), `
daemon off;
master_process off;
pid ${dir}/nginx.pid;
error_log ${dir}/error.log info;
events { worker_connections 64; }
http {
  access_log ${dir}/access.log;
  client_body_temp_path ${dir}/body;
  proxy_temp_path ${dir}/proxy;
  fastcgi_temp_path ${dir}/fastcgi;
  uwsgi_temp_path ${dir}/uwsgi;
  scgi_temp_path ${dir}/scgi;
  include ${dir}/kavro.conf;
}
`);
  const child = spawn("nginx", ["-p", dir, "-c", join(dir, "nginx.conf"), "-e", join(dir, "error.log")],
                      { stdio: ["ignore", "pipe", "pipe"] });
  let out = "";
  child.stdout.on("data", (data) => (out += data));
  child.stderr.on("data", (data) => (out += data));
  let exited = null;
  child.on("exit", (code, signal) => (exited = signal ?? code));
  cleanUp(async () => {
    if (exited === null) {
      child.kill("SIGQUIT");
      for (let i = 0; i < 50 && exited === null; ++i) await sleep(20);
      if (exited === null) child.kill("SIGKILL");
    }
  });
  const log = () => {
    try {
      return out + readFileSync(join(dir, "error.log"), "utf8");
    } catch {
      return out;
    }
  };
  for (let waited = 0; ; waited += 50) {
    check(exited === null, `nginx exited (${exited}):\n${log()}`);
    check(waited < 10000, `nginx did not listen in 10 s:\n${log()}`);
    if (await listening(port)) break;
    await sleep(50);
  }
  return { port, accessLog: () => readFileSync(join(dir, "access.log"), "utf8"), log };
}

function listening(port) {
  return new Promise((resolve) => {
    const socket = new Socket();
    socket.once("connect", () => {
      socket.destroy();
      resolve(true);
    });
    socket.once("error", () => resolve(false));
    socket.connect(port, "127.0.0.1");
  });
}
