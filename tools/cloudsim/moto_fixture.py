#!/usr/bin/env python3
"""An S3 object store on loopback that checks every request's signature, for
the cloud-storage tests.

usage: moto_fixture.py [--lifetime SECONDS] STATE_DIR

Starts moto's server (in this interpreter) on a free loopback port with INITIAL_NO_AUTH_ACTION_COUNT
set, so that only the set-up below runs unauthenticated: an IAM role with an
S3 policy, the bucket, fixture objects (one with tags), and temporary
credentials from sts assume-role. Then signature checking is switched on for
every later request, and STATE_DIR/store.txt is written ("name=value" lines:
endpoint, region, bucket, prefix, access_key, secret_key, token; mode 0600).

Runs until its standard input closes (or at most --lifetime seconds, 900 by
default), then stops the server. Nothing secret is printed; the server's own
log goes to STATE_DIR/moto.log.
"""
import argparse
import json
import os
import select
import socket
import subprocess
import sys
import time
import urllib.request

REGION = "us-east-1"
BUCKET = "camera-bucket"
PREFIX = "1001"
SETUP_KEYS = ("AKIAFIXTURESETUP0000", "fixture-setup-secret")


# A port found free may be taken by another program before the server, slow
# to import on a busy machine, binds it: the server then exits, and is
# started again on another port.
START_ATTEMPTS = 5


class ServerExited(RuntimeError):
    pass


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def wait_until_up(endpoint, server, deadline):
    while time.monotonic() < deadline:
        if server.poll() is not None:
            raise ServerExited("moto_server exited with %s" % server.returncode)
        try:
            urllib.request.urlopen(endpoint + "/moto-api/", timeout=1).read()
            return
        except OSError:
            time.sleep(0.2)
    raise RuntimeError("moto_server did not start in time")


def log_tail(path, lines=15):
    with open(path, "rb") as log:
        return b"".join(log.readlines()[-lines:]).decode("utf-8", "replace")


def start_server(state_dir, environment, deadline):
    """The server up on a loopback port, and its endpoint; each attempt's
    output goes to STATE_DIR/moto.log, whose end is told when none came up."""
    log_path = os.path.join(state_dir, "moto.log")
    for attempt in range(1, START_ATTEMPTS + 1):
        port = free_port()
        endpoint = "http://127.0.0.1:%d" % port
        with open(log_path, "ab") as log:
            log.write(b"== attempt %d, port %d\n" % (attempt, port))
            log.flush()
            server = subprocess.Popen([sys.executable, "-m", "moto.server", "-H", "127.0.0.1", "-p", str(port)],
                                      env=environment, stdin=subprocess.DEVNULL, stdout=log, stderr=subprocess.STDOUT)
        try:
            wait_until_up(endpoint, server, deadline)
            return server, endpoint
        except ServerExited as exited:
            sys.stderr.write("%s on port %d (attempt %d of %d)\n" % (exited, port, attempt, START_ATTEMPTS))
        except BaseException:
            stop(server)
            raise
    raise RuntimeError("moto_server did not come up in %d attempts; the end of its log:\n%s" %
                       (START_ATTEMPTS, log_tail(log_path)))


def stop(server):
    server.terminate()
    try:
        server.wait(timeout=10)
    except subprocess.TimeoutExpired:
        server.kill()
        server.wait()


def client(kind, endpoint):
    import boto3
    from botocore.config import Config
    return boto3.client(kind, endpoint_url=endpoint, region_name=REGION, aws_access_key_id=SETUP_KEYS[0],
                        aws_secret_access_key=SETUP_KEYS[1], config=Config(s3={"addressing_style": "path"}))


def set_up(endpoint):
    iam = client("iam", endpoint)
    trust = {"Version": "2012-10-17", "Statement": [
        {"Effect": "Allow", "Principal": {"AWS": "*"}, "Action": "sts:AssumeRole"}]}
    role = iam.create_role(RoleName="camera-cloud", AssumeRolePolicyDocument=json.dumps(trust))["Role"]
    access = {"Version": "2012-10-17", "Statement": [
        {"Effect": "Allow", "Action": "s3:*",
         "Resource": ["arn:aws:s3:::%s" % BUCKET, "arn:aws:s3:::%s/*" % BUCKET]}]}
    iam.put_role_policy(RoleName="camera-cloud", PolicyName="camera-objects", PolicyDocument=json.dumps(access))

    s3 = client("s3", endpoint)
    s3.create_bucket(Bucket=BUCKET)
    s3.put_object(Bucket=BUCKET, Key=PREFIX + "/fixture/hello.txt", Body=b"hello from the store\n")
    s3.put_object(Bucket=BUCKET, Key=PREFIX + "/fixture/tagged.264", Body=b"\x00\x00\x01\xfc",
                  Tagging="kind=segment&camera=1001")

    sts = client("sts", endpoint)
    credentials = sts.assume_role(RoleArn=role["Arn"], RoleSessionName="camera-1001")["Credentials"]
    return credentials


def enforce_signatures(endpoint):
    # A form content type would hide the body from the server.
    request = urllib.request.Request(endpoint + "/moto-api/reset-auth", data=b"0", method="POST",
                                     headers={"Content-Type": "text/plain"})
    urllib.request.urlopen(request, timeout=5).read()


def write_state(state_dir, endpoint, credentials):
    lines = {
        "endpoint": endpoint, "region": REGION, "bucket": BUCKET, "prefix": PREFIX,
        "access_key": credentials["AccessKeyId"], "secret_key": credentials["SecretAccessKey"],
        "token": credentials["SessionToken"],
    }
    temporary = os.path.join(state_dir, "store.txt.tmp")
    descriptor = os.open(temporary, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600)
    with os.fdopen(descriptor, "w") as out:
        for name, value in lines.items():
            out.write("%s=%s\n" % (name, value))
    os.rename(temporary, os.path.join(state_dir, "store.txt"))


def parse(argv):
    summary, _, details = __doc__.partition("\n\n")
    details = details.partition("\n\n")[2]  # the usage line is argparse's
    parser = argparse.ArgumentParser(prog=os.path.basename(argv[0]), description=summary, epilog=details,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("state_dir", metavar="STATE_DIR", help="an existing folder for store.txt and moto.log")
    parser.add_argument("--lifetime", type=float, default=900.0, metavar="SECONDS",
                        help="stop after this many seconds at most (default 900)")
    options = parser.parse_args(argv[1:])
    if not os.path.isdir(options.state_dir):
        parser.error("no such folder: %s" % options.state_dir)
    return options


def main(argv):
    options = parse(argv)
    try:
        import boto3  # noqa: F401 (the set-up below needs it)
    except ImportError as missing:
        sys.stderr.write("missing Python module %s (the set-up puts moto, boto3 and botocore in .oracles/venv: "
                         "bash scripts/oracles.sh)\n" % missing.name)
        return 3
    state_dir, lifetime = options.state_dir, options.lifetime
    environment = dict(os.environ, INITIAL_NO_AUTH_ACTION_COUNT="1000", AWS_DEFAULT_REGION=REGION)
    started = time.monotonic()
    server, endpoint = start_server(state_dir, environment, started + 90)
    try:
        credentials = set_up(endpoint)
        enforce_signatures(endpoint)
        write_state(state_dir, endpoint, credentials)
        # Serve until the test closes our input or the lifetime runs out.
        while time.monotonic() - started < lifetime and server.poll() is None:
            readable, _, _ = select.select([sys.stdin], [], [], 1.0)
            if readable and not sys.stdin.buffer.read1(4096):
                break
    finally:
        stop(server)
    return 0


if __name__ == "__main__":
    sys.exit(main(list(sys.argv)))
